/*
 * Opens the input once, checks it, and streams its bytes while watching for changes. Open takes
 * the file's status by path, opens it and compares the status of the descriptor, so the file that
 * was checked is the one that is read. ReadAll compares against that same saved status again after
 * the last byte. The InputFile owns the descriptor and closes it when destroyed.
 */
#include "engine/pkg/pdf/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/base/file.h"
#include "engine/base/file_reader.h"

namespace brisven::pdf {
namespace {

std::string FormatMB(double mb) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", mb);
  return buf;
}

// Size and modification time catch an edit in place, device and inode a replaced file. A rename or
// a permission change alone passes.
bool Unchanged(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

base::Error Changed() { return base::Error("input changed while it was read"); }

}  // namespace

base::Result<InputFile> InputFile::Open(const std::string& path, int64_t max_mb) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return base::Fail("input file does not exist: " + path);
    return base::Wrapf("failed to access input file", base::SystemError("stat", path, errno));
  }
  if (S_ISDIR(st.st_mode)) return base::Fail("input path is a directory: " + path);
  // A FIFO would block the open and the reads for ever, a device never end.
  if (!S_ISREG(st.st_mode)) return base::Fail("input path is not a regular file: " + path);
  const double size_mb = static_cast<double>(st.st_size) / 1024 / 1024;
  if (size_mb > static_cast<double>(max_mb)) {
    return base::Fail("input file too large: " + FormatMB(size_mb) +
                      " MB (limit: " + std::to_string(max_mb) + " MB)");
  }
  // Non-blocking, so that a FIFO swapped in after the look-up cannot hang
  // the open; the comparison below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return base::Wrapf("failed to open input file", base::SystemError("open", path, errno));
  }
  // Owns fd from here, so each early return below closes it; the errors are built before that,
  // while errno is still intact.
  InputFile input(fd, path, st);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    return base::Wrapf("failed to open input file", base::SystemError("stat", path, errno));
  }
  if (!Unchanged(st, opened)) return base::Fail(Changed());
  char header[5] = {0, 0, 0, 0, 0};
  ssize_t n;
  do {
    // pread leaves the file offset at the start. A file under five bytes keeps zeros in the buffer
    // and fails the comparison.
    n = ::pread(fd, header, sizeof header, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return base::Wrapf("failed to read file header", base::SystemError("read", path, errno));
  }
  if (n == 0) return base::Wrapf("failed to read file header", base::Error("EOF"));
  if (std::memcmp(header, "%PDF-", 5) != 0) {
    return base::Fail("file is not a valid PDF (invalid header)");
  }
  return input;
}

// The source is left with -1, so its destructor closes nothing; otherwise the descriptor would be
// closed twice.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), info_(other.info_) {}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

// take may already have received pieces by the time a change is noticed, so the caller must
// discard them on failure.
base::Status InputFile::ReadAll(const std::function<base::Status(std::string_view)>& take) const {
  auto st = base::ReadThrough(fd_, path_, static_cast<uint64_t>(info_.st_size), take);
  if (!st) {
    if (st.error().Find<base::FileEndedEarly>() != nullptr) return base::Fail(Changed());
    return base::Wrapf("failed to read input file", st.error());
  }
  struct stat after {};
  if (::fstat(fd_, &after) != 0) return base::Fail(base::SystemError("stat", path_, errno));
  // Catches growth as well: the read is given the size seen at Open, and the new size differs from
  // it.
  if (!Unchanged(info_, after)) return base::Fail(Changed());
  return {};
}

}  // namespace brisven::pdf
