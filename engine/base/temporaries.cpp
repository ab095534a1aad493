#include "engine/base/temporaries.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "engine/base/file.h"

namespace brisven::base {
namespace {

// A slot is written while `in_use` is 0 and published by setting it to 1,
// so a handler that runs in between never sees half a path.
char g_paths[kMaxTemporaries][kMaxTemporaryPathBytes];
volatile std::sig_atomic_t g_in_use[kMaxTemporaries];

}  // namespace

Result<int> RegisterTemporary(std::string_view path) {
  if (path.empty() || path.size() >= kMaxTemporaryPathBytes) {
    return Fail("temporary path too long: " + std::string(path.substr(0, 64)));
  }
  for (size_t i = 0; i < kMaxTemporaries; ++i) {
    if (g_in_use[i] != 0) continue;
    std::memcpy(g_paths[i], path.data(), path.size());
    g_paths[i][path.size()] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_in_use[i] = 1;
    return static_cast<int>(i);
  }
  return Fail("too many temporary files at once (" + std::to_string(kMaxTemporaries) + ")");
}

Result<TemporaryFile> CreateTemporaryBeside(const std::string& target, std::string_view op) {
  std::string path = target + ".XXXXXX";
  // No signal may land between creating the file and recording it, or a
  // handler would leave it behind.
  sigset_t all, before;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  // mkostemp creates with O_EXCL and fills in the name's tail in place.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  const int create_err = errno;
  Result<int> slot = fd < 0 ? Result<int>(-1) : RegisterTemporary(path);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) return Fail(SystemError(op, target, create_err));
  if (!slot) {
    ::close(fd);
    ::unlink(path.c_str());
    return Fail(Error::Wrap(std::string(op) + " " + target, slot.error()));
  }
  return TemporaryFile{fd, *slot, std::move(path)};
}

void ForgetTemporary(int slot) {
  if (slot >= 0 && static_cast<size_t>(slot) < kMaxTemporaries) g_in_use[slot] = 0;
}

void RemoveTemporariesNow() {
  for (size_t i = 0; i < kMaxTemporaries; ++i) {
    if (g_in_use[i] == 0) continue;
    ::unlink(g_paths[i]);
    g_in_use[i] = 0;
  }
}

}  // namespace brisven::base
