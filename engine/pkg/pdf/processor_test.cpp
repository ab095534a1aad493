/*
 * Calls the memory and time limit checks directly on a Processor that is never run, so its paths
 * "in" and "out" need not exist, and then tests the file digest helper on a missing path, a
 * directory and an empty source. The error texts are pinned word for word.
 */
#include "engine/pkg/pdf/processor.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/pkg/pdf/hash.h"

namespace brisven::pdf {
namespace {

TEST(PipelineTest, MemoryCheckComparesWholeMegabytes) {
  policy::Policy policy;
  options::EngineOptions opts = options::Default();
  const uint64_t base_mb = HeapInUseBytes() / (1024 * 1024);
  // The block below adds 24 MB to a limit 8 MB above the starting use, so the check passes before
  // it and fails after it by about 16 MB.
  opts.MaxMemoryMB = static_cast<int64_t>(base_mb) + 8;
  Processor p = NewProcessor(policy, "in", "out", opts);
  EXPECT_TRUE(p.checkMemory());
  // Hold 24 MB on the heap and touch it so it is really allocated.
  auto block = std::make_unique<char[]>(24u << 20);
  for (size_t i = 0; i < (24u << 20); i += 4096) block[i] = 1;
  auto st = p.checkMemory();
  ASSERT_FALSE(st);
  const uint64_t used = HeapInUseBytes() / (1024 * 1024);
  EXPECT_EQ(st.error().text(), "memory limit exceeded: " + std::to_string(used) +
                                   " MB (limit: " + std::to_string(opts.MaxMemoryMB) + " MB)");
  // The check fails only above the limit, so use equal to it passes. Processor copies its options,
  // hence a new one for the changed limit.
  opts.MaxMemoryMB = static_cast<int64_t>(used);
  EXPECT_TRUE(NewProcessor(policy, "in", "out", opts).checkMemory());
}

TEST(PipelineTest, TimeoutChecks) {
  policy::Policy policy;
  Processor p = NewProcessor(policy, "in", "out");
  EXPECT_TRUE(p.checkTimeout(std::nullopt));
  EXPECT_TRUE(p.checkTimeout(std::chrono::steady_clock::now() + std::chrono::hours(1)));
  auto st = p.checkTimeout(std::chrono::steady_clock::now() - std::chrono::milliseconds(1));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "processing timeout exceeded");
}

TEST(HashFileTest, DigestsAndErrors) {
  HashResult missing = HashFile("/nonexistent/file.pdf");
  ASSERT_TRUE(missing.Error);
  EXPECT_EQ(missing.SHA256, "");
  EXPECT_EQ(
      missing.Error->text(),
      "failed to open file for hashing: open /nonexistent/file.pdf: no such file or directory");
  HashResult dir = HashFile("/tmp");
  ASSERT_TRUE(dir.Error);
  EXPECT_EQ(dir.Error->text().rfind("failed to hash file: read /tmp: ", 0), 0u);
  HashResult empty = HashFile("/dev/null");
  ASSERT_FALSE(empty.Error);
  EXPECT_EQ(empty.SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace brisven::pdf
