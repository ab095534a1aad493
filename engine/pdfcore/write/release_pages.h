// Letting go of the pages behind bytes the writer has finished with.
#pragma once

#include <string_view>

namespace brisven::pdfcore::write {

// Stream data of the input stays in its read-only mapping; the writer reads
// it once to copy it (and the optimiser once to compare it). Asking the
// kernel to reclaim the pages behind such a pass keeps the resident size
// near the buffer size instead of growing to the size of the file. The
// advice never changes what the memory holds: a page read again comes back
// from the file (or, for data held on the heap, from swap). Small ranges
// are not worth the call and are left alone.
void ReleasePages(std::string_view data);

}  // namespace brisven::pdfcore::write
