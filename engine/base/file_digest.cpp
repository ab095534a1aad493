#include "engine/base/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/file_reader.h"

namespace brisven::base {

Result<std::string> Sha256OfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Fail(Error::Wrap("failed to open file for hashing", SystemError("open", path, errno)));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(Error::Wrap("failed to hash file", SystemError("stat", path, err)));
  }
  // A directory's size is whatever its file system says, zero on some: it
  // must fail as the read would, not hash as empty.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail(Error::Wrap("failed to hash file", SystemError("read", path, EISDIR)));
  }
  Sha256 digest;
  auto read = ReadThrough(fd, path, static_cast<uint64_t>(st.st_size),
                          [&](std::string_view piece) -> Status {
                            digest.Update(piece);
                            return {};
                          });
  ::close(fd);
  if (!read) return Fail(Error::Wrap("failed to hash file", read.error()));
  return digest.FinalHex();
}

}  // namespace brisven::base
