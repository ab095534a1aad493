// The one way this project replaces a file: the new contents go into a file
// of its own with a unique name beside the target (created with O_EXCL, so no
// link planted there is ever followed and no file that someone else made is
// ever written), through a buffer, flushed to stable storage and renamed over
// the target only when everything succeeded; the directory is flushed after
// the rename so the new name survives a power cut (a run's locked working
// file, removed when the run ends, is replaced without either flush). On
// every other way out the temporary is removed and the target stays as it
// was. The temporary is recorded with RegisterTemporary for as long as it
// exists.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/error.h"
#include "engine/base/file.h"

namespace brisven::base {

class Sha256;

struct ReplacementMode {
  // Permission bits of the new file.
  mode_t mode = 0600;
  // When the target is a regular file already (through links), its bits are
  // kept instead, so replacing a private file never widens it even briefly.
  bool keep_existing_mode = false;
};

// What a document the toolkit writes gets: an existing file's own bits, else
// those open(2) gives a new file (0666 less the umask).
ReplacementMode DocumentFileMode();

class FileReplacement {
 public:
  static Result<FileReplacement> Create(const std::string& target, ReplacementMode mode);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Removes the temporary unless Commit succeeded.
  ~FileReplacement();

  // Appends bytes. A failure is kept and reported by Commit; later writes
  // are dropped.
  void Write(std::string_view bytes);
  // Appends what `fill` writes into the buffer, which it is handed room for
  // `max` bytes of (max at most the buffer's size); `fill` returns how many
  // it wrote. Saves a copy when the bytes are produced on the spot.
  void WriteInPlace(size_t max, const std::function<size_t(char*)>& fill);
  static constexpr size_t kBufferBytes = size_t{256} << 10;
  // For a file that nothing in this process maps (MapWritten included):
  // its bytes go to the kernel in fewer, larger calls (see WriteAll).
  void WriteInLargePieces() { write_piece_ = kLargeWritePieceBytes; }
  // Leaves the next `size` bytes unwritten: the file holds zeros there (a
  // hole, which takes no room on most file systems) until its owner writes
  // them in place. Refused while digesting, whose digest would not be of the
  // file.
  void LeaveHole(uint64_t size);
  // The new file's device and inode numbers, which it keeps when it takes
  // the target's name.
  Result<std::pair<dev_t, ino_t>> Identity() const;
  // Bytes written so far: the offset of the next byte.
  uint64_t offset() const { return offset_; }
  // Everything written so far, flushed and mapped read only: the bytes the
  // target holds once Commit succeeds. The mapping outlives the
  // replacement and whatever later replaces the target.
  Result<MappedFile> MapWritten();

  // Keeps a SHA-256 of every byte written from now on (called before the
  // first write: of the whole new file). The bytes are digested as the
  // buffer goes to the file, in the same large pieces, so reading the file
  // back for its digest is not needed. Nothing is digested unless asked.
  void StartDigest();
  // The digest, in lowercase hex, once Commit succeeded after StartDigest;
  // nothing before, and nothing after a failed write or a failed Commit.
  const std::optional<std::string>& digest() const { return digest_hex_; }

  // Flushes, syncs and renames the temporary over the target, then syncs the
  // directory. When the target is a file whose lock this process holds
  // (HeldLock: the run's working file), the new file is locked before it
  // takes the name and keeps the lock, nothing is synced (the file never
  // outlives the run), and the two files swap names where the file system
  // allows it, the old one then removed.
  Status Commit();

  const std::string& temp_path() const { return temp_path_; }

 private:
  FileReplacement(int fd, int slot, std::string target, std::string temp_path);
  void Flush();
  // Flushes, and gives the file its full size when it ends in a hole.
  void FlushAll();
  // Writes straight to the file, digesting what was written past its first
  // `undigested` bytes.
  void WriteOut(std::string_view bytes, size_t undigested = 0);
  void Discard();
  Status Fail(Error e);
  Status Place();

  int fd_ = -1;
  int slot_ = -1;  // of the temporary's record
  std::string target_;
  std::string temp_path_;
  std::string buffer_;
  uint64_t offset_ = 0;
  int error_ = 0;  // errno of the first failed write, 0 while all is well
  size_t write_piece_ = kWritePieceBytes;
  bool finished_ = false;
  bool holes_ = false;              // whether LeaveHole left any
  std::unique_ptr<Sha256> digest_;  // while digesting
  size_t undigested_ = 0;           // bytes at the buffer's start written before StartDigest
  std::optional<std::string> digest_hex_;
};

}  // namespace brisven::base
