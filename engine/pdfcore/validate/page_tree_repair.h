// The page-tree repairs of lenient validation, so that whatever is written
// from the model is a sound tree.
#pragma once

#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore {

// When the catalog's /Pages is absent or is not a page-tree dictionary,
// builds a flat tree of the /Type /Page objects the table lists as in use,
// in object-number order (free entries are never brought back); a page
// without its own /MediaBox takes the one most of the others have (US
// Letter when none has one), a page without /Resources an empty dictionary.
// With no such page objects nothing changes.
// Otherwise drops the /Kids entries that refer to nothing readable (a
// missing or free object, or one that is not a dictionary) and, when it
// dropped any, sets every /Count to the pages below it; a tree in which no
// readable page is left is kept as it is.
// Adds what it did to doc.repairs(); a sound tree is left as it is. Loops
// and other faults are left for CollectPages to report.
void RepairPageTree(Document& doc);

}  // namespace brisven::pdfcore
