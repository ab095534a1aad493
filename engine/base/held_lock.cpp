/*
 * Keeps the held locks in a fixed table, so that code knowing just a path or an inode can find
 * one. Take fills a free slot and the HeldLock carries its index; a replacement looks the slot up
 * and hands it a new, already locked file through MoveTo. The table has no mutex, so its users
 * must not run concurrently.
 */
#include "engine/base/held_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/base/file.h"

namespace brisven::base {
namespace {

// A negative fd marks the slot as free.
struct Slot {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;
};

Slot g_slots[kMaxHeldLocks];

}  // namespace

Result<HeldLock> HeldLock::Take(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(SystemError("stat", path, err));
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    Error e = SystemError("lock", path, err);
    if (err == EWOULDBLOCK) return Fail(Error::WithPayload(std::move(e), LockHeldElsewhere{}));
    return Fail(std::move(e));
  }
  for (size_t i = 0; i < kMaxHeldLocks; ++i) {
    if (g_slots[i].fd >= 0) continue;
    g_slots[i] = Slot{fd, st.st_dev, st.st_ino, path};
    return HeldLock(static_cast<int>(i));
  }
  ::close(fd);
  return Fail("lock " + path + ": too many locked files at once");
}

// The source is left with -1, so its destructor neither closes the file nor frees the slot.
HeldLock::HeldLock(HeldLock&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

HeldLock::~HeldLock() {
  if (slot_ < 0) return;
  ::close(g_slots[slot_].fd);
  g_slots[slot_] = Slot{};
}

int HeldLock::fd() const { return slot_ < 0 ? -1 : g_slots[slot_].fd; }

void HeldLock::NamedAt(const std::string& path) {
  if (slot_ >= 0) g_slots[slot_].path = path;
}

namespace held_lock {

int SlotFor(dev_t dev, ino_t ino) {
  for (size_t i = 0; i < kMaxHeldLocks; ++i) {
    const Slot& s = g_slots[i];
    if (s.fd >= 0 && s.dev == dev && s.ino == ino) return static_cast<int>(i);
  }
  return -1;
}

int SlotForPath(const std::string& path) {
  for (size_t i = 0; i < kMaxHeldLocks; ++i) {
    const Slot& s = g_slots[i];
    if (s.fd >= 0 && s.path == path) return static_cast<int>(i);
  }
  return -1;
}

int FdOf(int slot) {
  return slot >= 0 && static_cast<size_t>(slot) < kMaxHeldLocks ? g_slots[slot].fd : -1;
}

// The slot's index and path stay, so the owning HeldLock needs no update. Closing the old
// descriptor gives up the lock on the replaced file.
void MoveTo(int slot, int fd, dev_t dev, ino_t ino) {
  ::close(g_slots[slot].fd);
  Slot& s = g_slots[slot];
  s.fd = fd;
  s.dev = dev;
  s.ino = ino;
}

}  // namespace held_lock
}  // namespace brisven::base
