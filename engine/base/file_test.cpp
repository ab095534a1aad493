/*
 * Writes patterned data through WriteAll at sizes around the piece boundary and reads it back,
 * then checks the errno of a write that cannot succeed.
 */
#include "engine/base/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace brisven::base {
namespace {

namespace fs = std::filesystem;

// Values repeat every 256 bytes but shift by one every 4093, so blocks lost or repeated at a cut
// show: index 0 gives 0, while index 4096 gives 28672 + 1, whose low byte is 1.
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
  // The descriptor is open for reading only, so write(2) fails with EBADF and WriteAll returns
  // that.
  EXPECT_EQ(WriteAll(ro, "x"), EBADF);
  ::close(ro);
}

}  // namespace
}  // namespace brisven::base
