// The input, opened once and read only through the size its checks saw. It
// is never mapped: a file that someone else can shorten would end the
// process with SIGBUS on the next page touched.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::pdf {

class InputFile {
 public:
  // The path checks of the input, in their order: exists, not a directory,
  // a regular file, within `max_mb`, opens, starts with the PDF header.
  // Errors carry the texts the receipt shows.
  static base::Result<InputFile> Open(const std::string& path, int64_t max_mb);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  const struct stat& info() const { return info_; }

  // Hands every byte to `take`, in pieces. A file that became shorter or
  // longer or was modified meanwhile gives "input changed while it was read".
  base::Status ReadAll(const std::function<base::Status(std::string_view)>& take) const;

 private:
  InputFile(int fd, std::string path, const struct stat& info)
      : fd_(fd), path_(std::move(path)), info_(info) {}

  int fd_ = -1;
  std::string path_;
  struct stat info_ {};
};

}  // namespace brisven::pdf
