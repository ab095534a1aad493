// Stream data a rewrite left out of the file it wrote, for a file that
// nothing reads until its owner says so (a run's working file, which the
// next stage takes from memory). Each piece's place holds zeros, a hole in
// the file (base::FileReplacement::LeaveHole), until FillHoles writes the
// data in; every reader of the file must come after that.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/pdfcore/object.h"

namespace brisven::pdfcore {

struct DeferredPiece {
  uint64_t offset = 0;
  // Kept alive here, so the piece outlives the document that wrote it.
  SharedBytes data;
};

struct DeferredData {
  // The file the pieces belong in (FileReplacement::Identity), known from
  // the first piece on.
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<DeferredPiece> pieces;
};

// The least stream data worth leaving out: a smaller piece costs the write
// a flush and a seek for less than it saves.
inline constexpr size_t kMinDeferredBytes = size_t{64} << 10;

// Writes every piece into its place in the file open as `fd` (known as
// `path`, for the error), which must be the file they belong in.
base::Status FillHoles(int fd, const std::string& path, const DeferredData& deferred);

}  // namespace brisven::pdfcore
