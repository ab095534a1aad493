/*
 * Wraps POSIX file calls so that failures come back as values, with SystemError building the text
 * from the operation, the path and an errno. MappedFile owns one mapping and hands it on by move.
 * The read functions open and close their own descriptor, while the write functions use the
 * caller's and return a bare errno. Where a close comes between a failed call and its report,
 * errno is saved first, since close may change it.
 */
#include "engine/base/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brisven::base {

Error SystemError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  // Lowers the first letter so that the reason reads on after the colon: "No such file" becomes
  // "no such file". Two capitals in a row are taken as an acronym and left as they are.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return Error(std::string(op) + " " + std::string(path) + ": " + reason);
}

namespace {

void Unmap(void* addr, size_t size) {
  if (addr != nullptr) ::munmap(addr, size);
}

}  // namespace

Result<MappedFile> MappedFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(SystemError("stat", path, err));
  }
  // Opening a directory read-only succeeds, so it is turned away here with the error a read would
  // give.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail(SystemError("read", path, EISDIR));
  }
  // A mapping stays valid after its descriptor is closed, so the result does not depend on `fd`.
  auto mapped = OfOpenFile(fd, static_cast<size_t>(st.st_size), path);
  ::close(fd);
  return mapped;
}

Result<MappedFile> MappedFile::OfOpenFile(int fd, size_t size, std::string_view path) {
  // mmap fails on a length of zero, so an empty file gets a null address, which Unmap skips.
  if (size == 0) return MappedFile(nullptr, 0);
  void* addr = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (addr == MAP_FAILED) return Fail(SystemError("mmap", path, errno));
  return MappedFile(addr, size);
}

// The source is left as an empty view; otherwise both destructors would unmap the same range.
MappedFile::MappedFile(MappedFile&& other) noexcept : addr_(other.addr_), size_(other.size_) {
  other.addr_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Unmap(addr_, size_);
    addr_ = other.addr_;
    size_ = other.size_;
    other.addr_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() { Unmap(addr_, size_); }

int WriteAll(int fd, std::string_view bytes, size_t piece) {
  // A write may take fewer bytes than asked, so the loop drops what was taken and goes on with the
  // rest.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), piece));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int WriteAllAt(int fd, std::string_view bytes, uint64_t offset, size_t piece) {
  while (!bytes.empty()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data(), std::min(bytes.size(), piece), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(SystemError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return Fail(SystemError("read", path, EISDIR));
    return Fail(Error("read " + path + ": not a regular file"));
  }
  const auto too_large = [&] {
    return Fail(Error("read " + path + ": larger than the limit of " + std::to_string(max_bytes) +
                      " bytes"));
  };
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return too_large();
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Fail(SystemError("read", path, err));
    }
    if (n == 0) break;
    // The file may have grown since fstat, so the bound is checked again before each append. With
    // a limit of 10, ten bytes pass and an eleventh is refused.
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      ::close(fd);
      return too_large();
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Reads until end of file without asking for a size first, so it also takes pipes and sets no
// upper bound.
Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail(SystemError("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

mode_t ProcessUmask() {
  // The mask can only be read by setting it; the engine creates files on its
  // one thread, so putting it straight back is safe.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// lstat does not follow a link at the end of the path, which is why a dangling one counts. Any
// failure of the call gives false.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace brisven::base
