#include "engine/base/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace brisven::base {
namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
  return s;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("base-file-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Writes are cut into pieces; none of the bytes may be lost or repeated at
// the cuts, and a failing write reports its errno.
TEST_F(FileTest, WriteAllWritesEveryByteAndReportsFailure) {
  const std::string path = (dir_ / "out").string();
  for (size_t size : {size_t{0}, size_t{1}, kWritePieceBytes - 1, kWritePieceBytes,
                      kWritePieceBytes + 1, 5 * kWritePieceBytes + 3}) {
    const std::string data = Pattern(size);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteAll(fd, data), 0);
    ::close(fd);
    auto back = ReadWholeFile(path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == data) << "size " << size;
  }
  const int ro = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(ro, 0);
  EXPECT_EQ(WriteAll(ro, "x"), EBADF);
  ::close(ro);
}

// Dropping pages must never change what memory holds: a mapping reads the
// same afterwards, and heap memory (which the kernel would hand back as
// zeros) is left alone.
TEST_F(FileTest, ReleaseMappingKeepsContents) {
  const std::string data = Pattern(size_t{3} << 20);
  const std::string path = (dir_ / "mapped").string();
  ASSERT_TRUE(WriteWholeFile(path, data, 0600));
  auto mapped = MappedFile::Open(path);
  ASSERT_TRUE(mapped);
  ASSERT_TRUE(mapped->data() == data);
  ReleaseMapping(mapped->data().substr(12345, 1 << 20));
  EXPECT_TRUE(mapped->data() == data);

  std::string heap = data;
  ReleaseMapping(heap);
  EXPECT_TRUE(heap == data);

  // A range that only starts inside the mapping is not taken for it.
  const std::string_view straddling(mapped->data().data() + data.size() - 10, 20);
  ReleaseMapping(straddling);
  EXPECT_TRUE(mapped->data() == data);

  // Once unmapped, its addresses are forgotten: memory that later takes
  // their place (here an anonymous mapping, which the kernel would hand
  // back as zeros) is not dropped.
  void* const addr = const_cast<char*>(mapped->data().data());
  const size_t size = mapped->size();
  { MappedFile gone = std::move(*mapped); }
  void* anon = ::mmap(addr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (anon != addr) GTEST_SKIP() << "the kernel would not map the same addresses again";
  std::memcpy(anon, data.data(), size);
  ReleaseMapping(std::string_view(static_cast<const char*>(anon), size));
  EXPECT_TRUE(std::string_view(static_cast<const char*>(anon), size) == data);
  ::munmap(anon, size);
}

}  // namespace
}  // namespace brisven::base
