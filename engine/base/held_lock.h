// An exclusive flock(2) that this process keeps on a file it works on. The
// lock follows the file's path across replacements: a FileReplacement whose
// target is a locked file locks the new file before renaming it over, and the
// lock moves to it, so the path never names an unlocked file while the lock
// is held here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "engine/base/error.h"

namespace brisven::base {

// Payload of the error Take returns when another open file holds the lock.
struct LockHeldElsewhere {};

class HeldLock {
 public:
  // Takes ownership of `fd` (closed on every way out) and locks it without
  // waiting.
  static Result<HeldLock> Take(int fd, const std::string& path);

  HeldLock(HeldLock&& other) noexcept;
  HeldLock& operator=(HeldLock&&) = delete;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  // Closes the file, which releases the lock.
  ~HeldLock();

  // The locked file as it is now (a replacement changes it).
  int fd() const;

  // The path the locked file is known by (Take's, until renamed here).
  // A replacement at that path that finds another file there refuses.
  void NamedAt(const std::string& path);

 private:
  explicit HeldLock(int slot) : slot_(slot) {}
  int slot_ = -1;
};

// The process works on a single locked file; the rest is room for tests.
inline constexpr size_t kMaxHeldLocks = 4;

namespace held_lock {

// The slot holding the lock on the file with this device and inode, or -1.
int SlotFor(dev_t dev, ino_t ino);
// The slot holding the lock on the file known by `path`, or -1.
int SlotForPath(const std::string& path);
// The locked file of `slot` as it is now, open for reading and writing.
int FdOf(int slot);
// The slot's lock is now on `fd`, already locked by the caller; the file it
// held before is closed.
void MoveTo(int slot, int fd, dev_t dev, ino_t ino);

}  // namespace held_lock
}  // namespace brisven::base
