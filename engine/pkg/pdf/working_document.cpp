#include "engine/pkg/pdf/working_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/file.h"
#include "engine/base/file_reader.h"
#include "engine/base/held_lock.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/write_document.h"

namespace brisven::pdf {

base::Result<std::unique_ptr<pdfcore::Document>> WorkingDocument::Take() {
  if (rewrite_only_) Drop();
  return TakeForRewrite();
}

base::Result<std::unique_ptr<pdfcore::Document>> WorkingDocument::TakeForRewrite() {
  rewrite_only_ = false;
  if (held_) return std::move(held_);
  // A rewrite holds every object it writes, and the hashes walk them all.
  auto readable = ReadablePath();
  if (!readable) return base::Fail(readable.error());
  return pdfcore::OpenDocumentHeld(*readable);
}

std::unique_ptr<pdfcore::Document> WorkingDocument::TakeHeld() {
  if (rewrite_only_) Drop();
  return std::move(held_);
}

void WorkingDocument::Keep(std::unique_ptr<pdfcore::Document> doc) {
  if (!hold_) return;
  held_ = std::move(doc);
  rewrite_only_ = false;
}

void WorkingDocument::KeepForRewrite(std::unique_ptr<pdfcore::Document> doc) {
  if (!hold_) return;
  held_ = std::move(doc);
  rewrite_only_ = true;
}

uint64_t WorkingDocument::FileSize() const { return pdfcore::InputSizeOf(path_); }

base::Result<std::string> WorkingDocument::ReadablePath() {
  if (auto st = Complete(); !st) return base::Fail(st.error());
  return path_;
}

pdfcore::WriteConfig WorkingDocument::Deferring(pdfcore::WriteConfig config) {
  if (defer_) config.deferred = &deferred_.emplace_back();
  return config;
}

void WorkingDocument::Rewritten() {
  // Only the file just written is at the path now.
  if (deferred_.size() > 1) deferred_.erase(deferred_.begin(), deferred_.end() - 1);
}

base::Status WorkingDocument::ReadComplete(
    int fd, uint64_t size, const std::function<base::Status(std::string_view)>& take) const {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return base::Fail(base::SystemError("stat", path_, errno));
  uint64_t at = 0;
  for (const pdfcore::DeferredData& d : deferred_) {
    if (d.device != file.st_dev || d.inode != file.st_ino) continue;
    for (const pdfcore::DeferredPiece& piece : d.pieces) {
      const std::string_view data = piece.data.view();
      if (piece.offset < at || piece.offset + data.size() > size) {
        return base::Fail("read " + path_ + ": stream data left out beyond the file's end");
      }
      if (auto st = base::ReadThrough(fd, path_, piece.offset, take, at); !st) return st;
      if (auto st = take(data); !st) return st;
      at = piece.offset + data.size();
    }
  }
  return base::ReadThrough(fd, path_, size, take, at);
}

base::Status WorkingDocument::Complete() {
  bool any = false;
  for (const pdfcore::DeferredData& d : deferred_) any = any || !d.pieces.empty();
  if (!any) {
    deferred_.clear();
    return {};
  }
  // The run's locked file is written through the lock's own descriptor, so
  // nothing put at the path is ever opened; the path must still name it, as
  // the readers go by the path. A file without a lock (a direct caller's) is
  // opened without following a link or waiting on a FIFO, and written only
  // when it is a regular file.
  const int slot = base::held_lock::SlotForPath(path_);
  const int fd =
      slot >= 0 ? base::held_lock::FdOf(slot)
                : ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::SystemError("open", path_, errno));
  struct stat st {
  }, at_path{};
  base::Status done;
  if (::fstat(fd, &st) != 0) {
    done = base::Fail(base::SystemError("stat", path_, errno));
  } else if (slot >= 0 && (::lstat(path_.c_str(), &at_path) != 0 || at_path.st_dev != st.st_dev ||
                           at_path.st_ino != st.st_ino)) {
    done = base::Fail("fill " + path_ + ": the locked file at this path was replaced or removed");
  } else if (!S_ISREG(st.st_mode)) {
    done = base::Fail("fill " + path_ + ": not a regular file");
  } else {
    for (const pdfcore::DeferredData& d : deferred_) {
      if (d.pieces.empty() || d.device != st.st_dev || d.inode != st.st_ino) continue;
      if (done = pdfcore::FillHoles(fd, path_, d); !done) break;
    }
  }
  if (slot < 0) ::close(fd);
  // Kept after a failure: filling again writes the same bytes.
  if (done) deferred_.clear();
  return done;
}

}  // namespace brisven::pdf
