#include "engine/base/resident_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/file.h"
#include "engine/base/file_testing.h"

namespace brisven::base {
namespace {

// A mapping whose dropped pages read back as zeros (private anonymous
// memory), so a test can see whether a drop happened. The engine only ever
// gives ResidentPages read-only file mappings, whose pages come back intact.
class Probe {
 public:
  explicit Probe(size_t size) : size_(size) {
    addr_ = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (addr_ == MAP_FAILED) addr_ = nullptr;
    if (addr_ != nullptr) std::memset(addr_, 'x', size);
  }
  ~Probe() {
    if (addr_ != nullptr) ::munmap(addr_, size_);
  }
  bool ok() const { return addr_ != nullptr; }
  std::string_view bytes() const { return {static_cast<const char*>(addr_), size_}; }
  bool dropped() const { return bytes().front() == '\0'; }

 private:
  void* addr_ = nullptr;
  size_t size_;
};

constexpr size_t kMiB = size_t{1} << 20;

TEST(ResidentPagesTest, ConsumedDropsOnceAMebibyteOfTheMappingIsRead) {
  Probe probe(4 * kMiB);
  ASSERT_TRUE(probe.ok());
  ResidentPages pages(probe.bytes());
  pages.Consumed(probe.bytes().substr(0, kMiB / 2));
  pages.Consumed(probe.bytes().substr(kMiB / 2, kMiB / 2 - 1));
  EXPECT_FALSE(probe.dropped());
  // Heap bytes, however many, are not the mapping's and do not count.
  const std::string heap(2 * kMiB, 'h');
  pages.Consumed(heap);
  EXPECT_FALSE(probe.dropped());
  EXPECT_EQ(heap.front(), 'h');
  // A piece that only starts inside the mapping is not taken for it.
  pages.Consumed(std::string_view(probe.bytes().data() + 4 * kMiB - 10, 20));
  EXPECT_FALSE(probe.dropped());
  pages.Consumed(probe.bytes().substr(kMiB - 1, 1));
  EXPECT_TRUE(probe.dropped());
}

TEST(ResidentPagesTest, TheScanDropsOnlyLargeMappingsAfterSeveralRegions) {
  for (const size_t size : {4 * kMiB, 8 * kMiB}) {
    SCOPED_TRACE(size);
    Probe probe(size);
    ASSERT_TRUE(probe.ok());
    ResidentPages pages(probe.bytes());
    // Four regions entered (the first counts): nothing yet.
    for (size_t offset = 0; offset < 4 * (size_t{256} << 10); offset += 4096) {
      pages.Reading(offset);
    }
    EXPECT_FALSE(probe.dropped());
    pages.Reading(4 * (size_t{256} << 10));
    EXPECT_EQ(probe.dropped(), size >= 8 * kMiB);
  }
}

TEST(ResidentPagesTest, WithoutAMappingNothingIsDropped) {
  ResidentPages none;
  const std::string heap(2 * kMiB, 'h');
  none.Consumed(heap);
  none.Release();
  for (size_t offset = 0; offset < 16 * kMiB; offset += kMiB) none.Reading(offset);
  EXPECT_EQ(heap.find_first_not_of('h'), std::string::npos);
}

// A read-only file mapping reads the same after its pages are dropped.
TEST(ResidentPagesTest, AFileMappingKeepsItsContents) {
  const std::string path =
      ::testing::TempDir() + "resident_pages_test." + std::to_string(::getpid());
  std::string data(3 * kMiB, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  ASSERT_TRUE(WriteWholeFile(path, data, 0600));
  auto mapped = MappedFile::Open(path);
  ASSERT_TRUE(mapped);
  ResidentPages pages(mapped->data());
  pages.Consumed(mapped->data().substr(12345, 2 * kMiB));
  EXPECT_TRUE(mapped->data() == data);
  pages.Release();
  EXPECT_TRUE(mapped->data() == data);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace brisven::base
