#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "engine/base/file.h"
#include "engine/pkg/pdf/pdf.h"

namespace brisven::pdf {
namespace {

// Streams every byte of `src_fd` into `dst_fd` and flushes it to stable
// storage. Errors carry the operation, the path and the system's reason.
base::Status StreamCopy(int src_fd, const std::string& source, int dst_fd,
                        const std::string& destination) {
  static constexpr size_t kBufferSize = 256 << 10;
  std::string buffer(kBufferSize, '\0');
  // Advice only: the kernel reads ahead further for a file read once.
  (void)::posix_fadvise(src_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  for (;;) {
    const ssize_t n = ::read(src_fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::SystemError("read", source, errno));
    }
    if (n == 0) break;
    if (const int err = base::WriteAll(dst_fd, std::string_view(buffer.data(), static_cast<size_t>(n)));
        err != 0) {
      return base::Fail(base::SystemError("write", destination, err));
    }
  }
  if (::fsync(dst_fd) != 0) return base::Fail(base::SystemError("sync", destination, errno));
  return {};
}

base::Status CopyInto(const std::string& source, const std::string& destination, int flags,
                      bool remove_partial) {
  const int src = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return base::Fail(base::SystemError("open", source, errno));
  const int dst = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC | flags, 0600);
  if (dst < 0) {
    const int err = errno;
    ::close(src);
    return base::Fail(base::SystemError("open", destination, err));
  }
  base::Status st = StreamCopy(src, source, dst, destination);
  ::close(dst);
  ::close(src);
  if (!st && remove_partial) ::unlink(destination.c_str());
  return st;
}

}  // namespace

base::Status Processor::copyFile(const std::string& source, const std::string& destination) const {
  return CopyInto(source, destination, O_CREAT | O_TRUNC, false);
}

// The working file holds an unencrypted copy of the input, so it is never
// written through a link planted at its path, and a partial copy is not left
// behind.
base::Status Processor::createWorkingFile(const std::string& working) const {
  if (::unlink(working.c_str()) != 0 && errno != ENOENT) {
    return base::Fail(base::SystemError("remove", working, errno));
  }
  return CopyInto(inputPath, working, O_CREAT | O_EXCL | O_NOFOLLOW, true);
}

// The unencrypted output is copied to a temporary file beside it and renamed
// into place, so a failed copy never leaves a partial output and never
// damages an input that shares the output's path.
base::Status Processor::writePlainOutput(const std::string& working) const {
  std::string temp = outputPath + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return base::Fail(base::SystemError("open", outputPath, errno));
  struct stat existing {};
  if (::stat(outputPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    (void)::fchmod(fd, existing.st_mode & 07777);
  }
  const int src = ::open(working.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return base::Fail(base::SystemError("open", working, err));
  }
  base::Status st = StreamCopy(src, working, fd, outputPath);
  ::close(src);
  if (::close(fd) != 0 && st) st = base::Fail(base::SystemError("close", outputPath, errno));
  if (st && ::rename(temp.c_str(), outputPath.c_str()) != 0) {
    st = base::Fail(base::SystemError("rename", outputPath, errno));
  }
  if (!st) ::unlink(temp.c_str());
  return st;
}

}  // namespace brisven::pdf
