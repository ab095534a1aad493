/*
 * Fills the holes of a rewritten file, after comparing device and inode so that no piece lands in
 * a different file.
 */
#include "engine/pdfcore/write/deferred_data.h"

#include <sys/stat.h>

#include <cerrno>

#include "engine/base/file.h"

namespace brisven::pdfcore {

base::Status FillHoles(int fd, const std::string& path, const DeferredData& deferred) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::Fail(base::SystemError("stat", path, errno));
  if (st.st_dev != deferred.device || st.st_ino != deferred.inode) {
    return base::Fail("fill " + path + ": not the file the data was left out of");
  }
  for (const DeferredPiece& piece : deferred.pieces) {
    // Pieces go to absolute offsets, so their order is free; a failure leaves the earlier ones
    // written.
    if (const int err = base::WriteAllAt(fd, piece.data.view(), piece.offset); err != 0) {
      return base::Fail(base::SystemError("write", path, err));
    }
  }
  return {};
}

}  // namespace brisven::pdfcore
