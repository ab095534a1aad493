#include "engine/pkg/pdf/hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/file_reader.h"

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
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(base::Error::Wrap("failed to hash file", base::SystemError("stat", path, err)));
  }
  // A directory's size is whatever its file system says, zero on some: it
  // must fail as the read would, not hash as empty.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(base::Error::Wrap("failed to hash file", base::SystemError("read", path, EISDIR)));
  }
  base::Sha256 digest;
  auto read = base::ReadThrough(fd, path, static_cast<uint64_t>(st.st_size),
                                [&](std::string_view piece) -> base::Status {
                                  digest.Update(piece);
                                  return {};
                                });
  ::close(fd);
  if (!read) return fail(base::Error::Wrap("failed to hash file", read.error()));
  result.SHA256 = digest.FinalHex();
  return result;
}

}  // namespace brisven::pdf
