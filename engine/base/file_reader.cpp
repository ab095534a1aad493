/*
 * Streams a range of a file to a callback through one reused buffer. The given size is a promise:
 * the file must deliver every byte up to it, and anything beyond it is not read.
 */
#include "engine/base/file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/base/file.h"

namespace brisven::base {

Status ReadThrough(int fd, const std::string& path, uint64_t size,
                   const std::function<Status(std::string_view)>& take, uint64_t from) {
  if (from >= size) return {};
  // Advice only: the kernel reads ahead further for a file read once.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::string buffer(static_cast<size_t>(std::min<uint64_t>(size - from, kReadPieceBytes)), '\0');
  uint64_t offset = from;
  while (offset < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size - offset, buffer.size()));
    const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("read", path, errno));
    }
    // `want` is above zero inside the loop, so a count of 0 means end of file.
    if (n == 0) {
      return Fail(Error::Carrying("read " + path + ": file ended after " + std::to_string(offset) +
                                      " of " + std::to_string(size) + " bytes",
                                  FileEndedEarly{}));
    }
    offset += static_cast<uint64_t>(n);
    // The view points into the buffer that the next read overwrites, so `take` must use or copy
    // the bytes before it returns.
    if (auto st = take(std::string_view(buffer.data(), static_cast<size_t>(n))); !st) return st;
  }
  return {};
}

}  // namespace brisven::base
