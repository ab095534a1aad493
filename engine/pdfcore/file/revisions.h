// Where the revisions of a file end. A PDF file grows by incremental
// updates appended after its %%EOF; each revision is then a prefix of the
// file that is a complete PDF file of its own.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace brisven::pdfcore {

struct RevisionScan {
  // Offsets just past each revision's %%EOF and the line end after it,
  // ascending. A %%EOF counts only right after "startxref" and an offset.
  std::vector<size_t> ends;
  // Bytes after the last revision that are not white space.
  size_t trailing = 0;
  // Those bytes hold objects or cross-reference data: an update whose end
  // is missing, so the file was cut short.
  bool unfinished_update = false;
};

// Errors: more revisions than the reader follows cross-reference sections.
base::Result<RevisionScan> ScanRevisions(std::string_view data);

// Whether the file shows an incremental update even where its offsets are
// wrong: a /Prev given as a number (not a reference, as outline items give
// theirs) that names an offset before it, as only an update's section does
// (the first-page trailer of a linearized file names its main table,
// after it).
bool ShowsUpdates(std::string_view data);

}  // namespace brisven::pdfcore
