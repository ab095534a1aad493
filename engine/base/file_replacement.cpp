#include "engine/base/file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/held_lock.h"
#include "engine/base/temporaries.h"

namespace brisven::base {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

ReplacementMode DocumentFileMode() { return {0666 & ~ProcessUmask(), true}; }

Result<FileReplacement> FileReplacement::Create(const std::string& target, ReplacementMode mode) {
  mode_t bits = mode.mode;
  struct stat existing {};
  if (mode.keep_existing_mode && ::stat(target.c_str(), &existing) == 0 &&
      S_ISREG(existing.st_mode)) {
    bits = existing.st_mode & 0777;
  }
  auto temp = CreateTemporaryBeside(target, "create");
  if (!temp) return base::Fail(temp.error());
  const int fd = temp->fd;
  if (::fchmod(fd, bits) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp->path.c_str());
    ForgetTemporary(temp->slot);
    return base::Fail(SystemError("chmod", target, err));
  }
  return FileReplacement(fd, temp->slot, target, std::move(temp->path));
}

FileReplacement::FileReplacement(int fd, int slot, std::string target, std::string temp_path)
    : fd_(fd), slot_(slot), target_(std::move(target)), temp_path_(std::move(temp_path)) {
  buffer_.reserve(kBufferBytes);
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, -1)),
      target_(std::move(other.target_)),
      temp_path_(std::move(other.temp_path_)),
      buffer_(std::move(other.buffer_)),
      offset_(other.offset_),
      error_(other.error_),
      write_piece_(other.write_piece_),
      finished_(std::exchange(other.finished_, true)),
      holes_(other.holes_),
      digest_(std::move(other.digest_)),
      undigested_(other.undigested_),
      digest_hex_(std::move(other.digest_hex_)) {}

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::StartDigest() {
  if (digest_ || finished_) return;
  digest_ = std::make_unique<Sha256>();
  undigested_ = buffer_.size();
}

void FileReplacement::Discard() {
  if (finished_) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_path_.c_str());
  ForgetTemporary(slot_);
  finished_ = true;
}

Status FileReplacement::Fail(Error e) {
  Discard();
  return base::Fail(std::move(e));
}

void FileReplacement::Write(std::string_view bytes) {
  offset_ += bytes.size();
  if (error_ != 0) return;
  if (buffer_.size() + bytes.size() <= kBufferBytes) {
    buffer_.append(bytes);
    return;
  }
  Flush();
  if (bytes.size() < kBufferBytes) {
    buffer_.append(bytes);
    return;
  }
  // Large stream data goes straight to the file rather than through a copy.
  WriteOut(bytes);
}

void FileReplacement::WriteInPlace(size_t max, const std::function<size_t(char*)>& fill) {
  if (buffer_.size() + max > kBufferBytes) Flush();
  const size_t before = buffer_.size();
  buffer_.resize_and_overwrite(before + max, [&](char* p, size_t) {
    const size_t n = fill(p + before);
    offset_ += n;
    return before + n;
  });
}

void FileReplacement::LeaveHole(uint64_t size) {
  offset_ += size;
  if (error_ != 0) return;
  if (digest_) {
    error_ = EINVAL;
    return;
  }
  Flush();
  if (error_ == 0 && ::lseek(fd_, static_cast<off_t>(size), SEEK_CUR) < 0) error_ = errno;
  holes_ = true;
}

Result<std::pair<dev_t, ino_t>> FileReplacement::Identity() const {
  struct stat st {};
  if (finished_ || ::fstat(fd_, &st) != 0) {
    return base::Fail(SystemError("stat", temp_path_, finished_ ? EBADF : errno));
  }
  return std::pair{st.st_dev, st.st_ino};
}

void FileReplacement::Flush() {
  WriteOut(buffer_, std::exchange(undigested_, 0));
  buffer_.clear();
}

void FileReplacement::FlushAll() {
  Flush();
  if (error_ == 0 && holes_ && ::ftruncate(fd_, static_cast<off_t>(offset_)) != 0) error_ = errno;
}

void FileReplacement::WriteOut(std::string_view bytes, size_t undigested) {
  if (error_ != 0) return;
  error_ = WriteAll(fd_, bytes, write_piece_);
  // After a failed write nothing more is digested: Commit fails anyway.
  if (error_ == 0 && digest_) digest_->Update(bytes.substr(undigested));
}

Result<MappedFile> FileReplacement::MapWritten() {
  if (finished_) return base::Fail("map " + temp_path_ + ": already finished");
  FlushAll();
  if (error_ != 0) return base::Fail(SystemError("write", temp_path_, error_));
  return MappedFile::OfOpenFile(fd_, static_cast<size_t>(offset_), temp_path_);
}

Status FileReplacement::Commit() {
  if (finished_) return base::Fail("commit " + temp_path_ + ": already finished");
  auto placed = Place();
  // Only now is every byte digested known to be the file at the target.
  if (placed && digest_) digest_hex_ = digest_->FinalHex();
  digest_.reset();
  return placed;
}

Status FileReplacement::Place() {
  FlushAll();
  if (error_ != 0) return Fail(SystemError("write", temp_path_, error_));

  // A locked target (a run's working file) must never be seen unlocked: the
  // new file takes the lock before it takes the name.
  struct stat old_file {};
  const int held = ::lstat(target_.c_str(), &old_file) == 0
                       ? held_lock::SlotFor(old_file.st_dev, old_file.st_ino)
                       : -1;
  // The path names a locked file of this process, but not the one it locked:
  // someone removed or replaced it. Renaming over it would destroy a file
  // this process did not make, and the run's own file is gone.
  if (held < 0 && held_lock::SlotForPath(target_) >= 0) {
    return Fail(
        Error("replace " + target_ + ": the locked file at this path was replaced or removed"));
  }
  // A locked target is the run's own working file, which only this process
  // reads back and which is removed when the run ends: neither its contents
  // nor its new name need to survive a power cut, so they are not flushed.
  const bool scratch = held >= 0;
  if (!scratch && ::fsync(fd_) != 0) return Fail(SystemError("sync", temp_path_, errno));
  struct stat new_file {};
  if (held >= 0) {
    if (::fstat(fd_, &new_file) != 0) return Fail(SystemError("stat", temp_path_, errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return Fail(SystemError("lock", temp_path_, errno));
  } else {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return Fail(SystemError("close", temp_path_, errno));
  }
  // A scratch file swaps names with the file it replaces, which is then
  // removed: renaming over a file makes some file systems (ext4) write the
  // new one out at once, for a crash the scratch file need not survive.
  const bool swapped = scratch && ::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD,
                                              target_.c_str(), RENAME_EXCHANGE) == 0;
  if (!swapped && ::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    return Fail(SystemError("replace", target_, errno));
  }
  finished_ = true;
  if (held >= 0) held_lock::MoveTo(held, std::exchange(fd_, -1), new_file.st_dev, new_file.st_ino);
  // Until it is gone the old file stays recorded, so a signal removes it.
  if (swapped && ::unlink(temp_path_.c_str()) != 0) {
    return base::Fail(SystemError("remove", temp_path_, errno));
  }
  ForgetTemporary(slot_);
  if (scratch) return {};

  const std::string dir = DirectoryOf(target_);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return base::Fail(SystemError("open", dir, errno));
  const bool synced = ::fsync(dfd) == 0 || errno == EINVAL;
  const int err = errno;
  ::close(dfd);
  if (!synced) return base::Fail(SystemError("sync", dir, err));
  return {};
}

}  // namespace brisven::base
