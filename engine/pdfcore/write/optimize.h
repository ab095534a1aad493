// The clean-up every rewrite does before writing: the catalog's /PieceInfo
// (private data of the application that last edited the file) goes, and
// byte-identical embedded font files and images, which documents merged
// from several sources carry once per source, become one object.
#pragma once

#include <set>
#include <span>
#include <string_view>

#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore::write {

// Removes `key` from the catalog (held directly in the trailer or as an
// object). Whether there was such an entry.
bool EraseCatalogEntry(Document& doc, std::string_view key);

// Removes the catalog's /PieceInfo. Whether anything changed.
bool DropPieceInfo(Document& doc);

// The objects a merge compares, gathered while the objects to write are
// walked: the embedded font files (the /FontFile, /FontFile2 and /FontFile3
// of font descriptors) and the image XObjects.
class MergeCandidates {
 public:
  void Consider(Ref ref, const Object& value);
  const std::set<Ref>& refs() const { return refs_; }

 private:
  std::set<Ref> refs_;
};

// Among `candidates`, found on the objects `reachable` lists, finds those
// whose dictionaries (apart from /Length) and stored bytes are identical,
// and points every reference to a duplicate at the one with the lowest
// number. The duplicates become unreachable. Returns how many were merged
// away, or the interruption when a signal arrives part-way (the document is
// then unchanged).
base::Result<size_t> MergeDuplicateResources(Document& doc, std::span<const Ref> reachable,
                                             const MergeCandidates& candidates);

}  // namespace brisven::pdfcore::write
