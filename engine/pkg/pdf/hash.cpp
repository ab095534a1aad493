#include "engine/pkg/pdf/hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/crypto.h"
#include "engine/base/file.h"

namespace brisven::pdf {

HashResult HashFile(const std::string& path) {
  HashResult result;
  auto fail = [&](base::Error e) {
    result.Error = std::move(e);
    return result;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return fail(base::Error::Wrap("failed to open file for hashing",
                                  base::SystemError("open", path, errno)));
  }
  base::Sha256 digest;
  static constexpr size_t kBufferSize = 256 << 10;
  std::string buffer(kBufferSize, '\0');
  // Advice only: the kernel reads ahead further for a file read once.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(base::Error::Wrap("failed to hash file", base::SystemError("read", path, err)));
    }
    if (n == 0) break;
    digest.Update(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  result.SHA256 = digest.FinalHex();
  return result;
}

}  // namespace brisven::pdf
