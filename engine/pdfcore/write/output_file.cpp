#include "engine/pdfcore/write/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "engine/base/file.h"

namespace brisven::pdfcore::write {
namespace {

mode_t ProcessUmask() {
  // The mask can only be read by setting it; the engine is single-threaded
  // where files are created, so putting it straight back is safe.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

mode_t ModeFor(const std::string& destination) {
  struct stat st {};
  if (::stat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    return st.st_mode & 0777;
  }
  return 0666 & ~ProcessUmask();
}

}  // namespace

base::Result<OutputFile> OutputFile::Create(const std::string& destination) {
  std::string temp = destination + ".tmp";
  const mode_t mode = ModeFor(destination);
  // Created private and widened afterwards: a truncated leftover keeps its
  // old bits until fchmod, but it is empty by then. O_NOFOLLOW keeps a
  // planted link from redirecting the write to some other file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::Fail(base::SystemError("create", temp, errno));
  if (::fchmod(fd, mode) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return base::Fail(base::SystemError("chmod", temp, err));
  }
  return OutputFile(fd, destination, std::move(temp));
}

OutputFile::OutputFile(int fd, std::string destination, std::string temp_path)
    : fd_(fd), destination_(std::move(destination)), temp_path_(std::move(temp_path)) {
  buffer_.reserve(kBufferBytes);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      destination_(std::move(other.destination_)),
      temp_path_(std::move(other.temp_path_)),
      buffer_(std::move(other.buffer_)),
      offset_(other.offset_),
      error_(other.error_),
      committed_(std::exchange(other.committed_, true)) {}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (committed_) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_path_.c_str());
  committed_ = true;
}

void OutputFile::Write(std::string_view bytes) {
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
  if (error_ == 0) error_ = base::WriteAll(fd_, bytes);
}

void OutputFile::WriteInPlace(size_t max, const std::function<size_t(char*)>& fill) {
  if (buffer_.size() + max > kBufferBytes) Flush();
  const size_t before = buffer_.size();
  buffer_.resize_and_overwrite(before + max, [&](char* p, size_t) {
    const size_t n = fill(p + before);
    offset_ += n;
    return before + n;
  });
}

void OutputFile::Flush() {
  if (error_ == 0) error_ = base::WriteAll(fd_, buffer_);
  buffer_.clear();
}

base::Status OutputFile::Commit() {
  if (committed_) return base::Fail("commit " + temp_path_ + ": already finished");
  Flush();
  if (error_ != 0) {
    base::Error e = base::SystemError("write", temp_path_, error_);
    Discard();
    return base::Fail(std::move(e));
  }
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    base::Error e = base::SystemError("close", temp_path_, errno);
    Discard();
    return base::Fail(std::move(e));
  }
  if (::rename(temp_path_.c_str(), destination_.c_str()) != 0) {
    base::Error e = base::SystemError("rename", temp_path_, errno);
    Discard();
    return base::Fail(std::move(e));
  }
  committed_ = true;
  return {};
}

}  // namespace brisven::pdfcore::write
