// For tests: plants a file with given bytes, creating it with `mode` or
// truncating what is there. Tests plant victims and leftovers with it; the
// engine itself writes every file it owns through FileReplacement, so this
// stays out of the library.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/base/file.h"

namespace brisven::base {

inline Status WriteWholeFile(const std::string& path, std::string_view data, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  if (const int err = WriteAll(fd, data); err != 0) {
    ::close(fd);
    return Fail(SystemError("write", path, err));
  }
  if (::close(fd) != 0) return Fail(SystemError("close", path, errno));
  return {};
}

}  // namespace brisven::base
