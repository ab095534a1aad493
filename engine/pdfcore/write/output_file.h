// The file a rewrite goes into: written beside its destination under the
// destination's name plus ".tmp", through a buffer, and renamed over the
// destination only when everything succeeded. A rewrite that fails leaves
// the destination as it was and no temporary behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::pdfcore::write {

class OutputFile {
 public:
  // Creates (or truncates) `destination` + ".tmp". Its permission bits are
  // those of the file at `destination` when there is one, so rewriting a
  // private file never makes it readable by others, even for a moment;
  // otherwise 0666 less the process's file-creation mask.
  static base::Result<OutputFile> Create(const std::string& destination);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~OutputFile();

  // Appends bytes. A failure is kept and reported by Commit; later writes
  // are dropped.
  void Write(std::string_view bytes);
  // Appends what `fill` writes into the buffer, which it is handed room for
  // `max` bytes of (max at most the buffer's size); `fill` returns how many
  // it wrote. Saves a copy when the bytes are produced on the spot.
  void WriteInPlace(size_t max, const std::function<size_t(char*)>& fill);
  static constexpr size_t kBufferBytes = size_t{256} << 10;
  // Bytes written so far: the offset of the next byte.
  uint64_t offset() const { return offset_; }

  // Flushes, closes and renames the temporary file over the destination.
  base::Status Commit();

  const std::string& temp_path() const { return temp_path_; }

 private:
  OutputFile(int fd, std::string destination, std::string temp_path);
  void Flush();
  void Discard();

  int fd_ = -1;
  std::string destination_;
  std::string temp_path_;
  std::string buffer_;
  uint64_t offset_ = 0;
  int error_ = 0;  // errno of the first failed write, 0 while all is well
  bool committed_ = false;
};

}  // namespace brisven::pdfcore::write
