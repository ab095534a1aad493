// The paths of the files this process created and has not yet finished
// with: working files and the temporaries beside a file being replaced. They
// are kept in fixed storage so that a signal handler can remove them without
// allocating or taking a lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::base {

// A run holds its working file and at most one replacement in flight at a
// time; the rest is headroom for the tests and the tools.
inline constexpr size_t kMaxTemporaries = 8;
// PATH_MAX on Linux, the terminating NUL included.
inline constexpr size_t kMaxTemporaryPathBytes = 4096;

// Records `path` and returns its slot. Fails when the path is too long or
// every slot is taken: a file that could not be removed on a signal is not
// created at all.
Result<int> RegisterTemporary(std::string_view path);

// Stops tracking the slot (the file was renamed away or removed).
void ForgetTemporary(int slot);

// A new empty file with a unique name beside `target` (`target` + "." and six
// random characters, made with O_EXCL so nothing already there is opened),
// mode 0600, recorded from the moment it exists. Errors read "op target: reason".
struct TemporaryFile {
  int fd = -1;
  int slot = -1;
  std::string path;
};
Result<TemporaryFile> CreateTemporaryBeside(const std::string& target, std::string_view op);

// Unlinks every recorded path and forgets it. Async-signal-safe: only
// unlink(2) and plain stores.
void RemoveTemporariesNow();

}  // namespace brisven::base
