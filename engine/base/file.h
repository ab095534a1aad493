// File helpers with system error texts in the form "op path: reason".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::base {

// "op path: reason" for the current errno, e.g.
// "open /tmp/x: no such file or directory".
Error SystemError(std::string_view op, std::string_view path, int err);

// A read-only memory mapping of a whole file. An empty file maps to an empty view.
class MappedFile {
 public:
  static Result<MappedFile> Open(const std::string& path);
  // The first `size` bytes of the open file `fd` (which stays open), read
  // only; `path` names it in errors.
  static Result<MappedFile> OfOpenFile(int fd, size_t size, std::string_view path);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view data() const { return {static_cast<const char*>(addr_), size_}; }
  size_t size() const { return size_; }

 private:
  MappedFile(void* addr, size_t size) : addr_(addr), size_(size) {}
  void* addr_ = nullptr;
  size_t size_ = 0;
};

// Writes all of `bytes` to `fd`, retrying after interruptions; returns 0
// or the errno of the failed write. Each write(2) call carries at most
// `piece` bytes, by default kWritePieceBytes: the kernel sizes the
// page-cache folios of a file by the writes that fill it, and a file that
// is later mapped (the working file, every rewrite) then costs only small
// folios of resident memory per page read instead of a whole mebibyte. A
// file this process never maps (the output) goes in kLargeWritePieceBytes,
// fewer calls for the same bytes.
inline constexpr size_t kWritePieceBytes = size_t{64} << 10;
inline constexpr size_t kLargeWritePieceBytes = size_t{1} << 20;
int WriteAll(int fd, std::string_view bytes, size_t piece = kWritePieceBytes);
// The same at `offset` (pwrite(2)), leaving the file position as it was.
int WriteAllAt(int fd, std::string_view bytes, uint64_t offset, size_t piece = kWritePieceBytes);

Result<std::string> ReadWholeFile(const std::string& path);

// Reads a small regular file whole, through `max_bytes`. Anything else at the
// path (a FIFO that would block forever, a device that never ends, a
// directory) is refused before a byte is read, and so is a file that is or
// grows larger than the bound while it is read. The failure texts are in the
// "op path: reason" form.
Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes);

// The process's file-creation mask, for files made with the bits that a
// plain creat(2) would give them.
mode_t ProcessUmask();

// Whether something (file, directory, dangling link) exists at `path`.
bool PathExists(const std::string& path);

}  // namespace brisven::base
