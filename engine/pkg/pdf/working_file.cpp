#include "engine/pkg/pdf/working_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/base/file.h"
#include "engine/base/pause_point.h"
#include "engine/base/temporaries.h"

namespace brisven::pdf {
namespace {

// Each attempt either claims the name or clears away a leftover; more than a
// few in a row means something keeps putting files there.
constexpr int kClaimAttempts = 8;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How long a run waits for another to finish looking at the folder: that
// takes a look-up and an unlink, never more.
constexpr int kFolderLockTries = 2000;
constexpr long kFolderLockPauseNs = 1'000'000;

// An exclusive flock on the folder that holds `path`, taken by runs only
// around looking at a non-regular leftover and removing it. Null when the
// folder cannot be opened for reading (the look-up is then re-checked only).
class FolderLock {
 public:
  static base::Result<FolderLock> Take(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FolderLock(-1);
    for (int i = 0; i < kFolderLockTries; ++i) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FolderLock(fd);
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      const struct timespec pause { 0, kFolderLockPauseNs };
      ::nanosleep(&pause, nullptr);
    }
    const int err = errno;
    ::close(fd);
    return base::Fail(base::SystemError("lock", dir, err));
  }
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

// Gives `from` the name `to` unless something already has it (EEXIST).
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without RENAME_NOREPLACE: link(2) refuses an existing name
  // just as atomically.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

base::Status Unlink(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::Fail(base::SystemError("remove", path, errno));
  }
  return {};
}

// Something is at `path`: another run's working file (locked: stop), a dead
// run's (unlocked: remove it) or anything else left there (remove it,
// without following a link or opening a special file).
base::Status ClearLeftover(const std::string& path, const std::string& output) {
  struct stat at_path {};
  if (::lstat(path.c_str(), &at_path) != 0) {
    if (errno == ENOENT) return {};
    return base::Fail(base::SystemError("stat", path, errno));
  }
  base::PausePoint("leftover-seen");
  if (S_ISREG(at_path.st_mode)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return {};
      return base::Fail(base::SystemError("open", path, errno));
    }
    auto lock = base::HeldLock::Take(fd, path);
    if (!lock) {
      if (lock.error().Find<base::LockHeldElsewhere>() == nullptr) return base::Fail(lock.error());
      return base::Fail(
          base::Error::Carrying("another run is using this output: " + output, OutputInUse{}));
    }
    // Removed only when the name still means the file whose lock was free,
    // and while that lock is held: a run that finds it meanwhile sees it busy
    // rather than removing it too, after this run has moved its own file in.
    struct stat locked {};
    if (::fstat(lock->fd(), &locked) != 0 || ::lstat(path.c_str(), &at_path) != 0 ||
        !SameFile(locked, at_path)) {
      return {};
    }
    base::PausePoint("leftover-checked");
    return Unlink(path);
  }
  // Nothing to lock on a link or a special file. Two runs that both saw it
  // must not both remove "it": the second would remove the working file the
  // first moved in meanwhile. Among runs, the folder's lock makes the second
  // look and the removal one step; the entry goes only while it is still the
  // one seen (a live run's working file is a regular file, so it is never
  // taken for it).
  auto folder = FolderLock::Take(path);
  if (!folder) return base::Fail(folder.error());
  struct stat again {};
  if (::lstat(path.c_str(), &again) != 0) {
    if (errno == ENOENT) return {};
    return base::Fail(base::SystemError("stat", path, errno));
  }
  if (!SameFile(at_path, again) || (again.st_mode & S_IFMT) != (at_path.st_mode & S_IFMT)) {
    return {};
  }
  return Unlink(path);
}

}  // namespace

base::Result<WorkingFile> WorkingFile::Claim(const std::string& path, const std::string& output) {
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    auto fresh = base::CreateTemporaryBeside(path, "open");
    if (!fresh) return base::Fail(fresh.error());
    auto lock = base::HeldLock::Take(fresh->fd, fresh->path);
    if (!lock) {
      ::unlink(fresh->path.c_str());
      base::ForgetTemporary(fresh->slot);
      return base::Fail(lock.error());
    }
    // The name changes hands in its record with no signal in between: a
    // handler then removes exactly the file this run has, never a name that
    // another run holds.
    sigset_t all, before;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before);
    const int err = RenameNoReplace(fresh->path, path);
    if (err != 0) ::unlink(fresh->path.c_str());
    base::ForgetTemporary(fresh->slot);
    auto slot = err == 0 ? base::RegisterTemporary(path) : base::Result<int>(-1);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (err == 0) {
      if (!slot) {
        ::unlink(path.c_str());
        return base::Fail(slot.error());
      }
      lock->NamedAt(path);
      return WorkingFile(path, std::move(*lock), *slot);
    }
    if (err != EEXIST) return base::Fail(base::SystemError("open", path, err));
    if (auto st = ClearLeftover(path, output); !st) return base::Fail(st.error());
  }
  return base::Fail("open " + path + ": still taken after " + std::to_string(kClaimAttempts) +
                    " attempts");
}

WorkingFile::WorkingFile(WorkingFile&& other) noexcept
    : path_(std::move(other.path_)),
      lock_(std::move(other.lock_)),
      slot_(std::exchange(other.slot_, -1)) {}

WorkingFile::~WorkingFile() {
  if (slot_ < 0) return;
  struct stat ours {
  }, at_path{};
  if (::fstat(lock_.fd(), &ours) == 0 && ::lstat(path_.c_str(), &at_path) == 0 &&
      SameFile(ours, at_path)) {
    ::unlink(path_.c_str());
  }
  base::ForgetTemporary(slot_);
}

}  // namespace brisven::pdf
