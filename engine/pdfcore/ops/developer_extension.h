// The catalog's /Extensions entry: how a PDF 1.7 file tells its readers
// that it uses features defined after ISO 32000-1.
#pragma once

#include <cstdint>

#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore {

// Adobe's extension level 8 of PDF 1.7 brought the revision 6 security
// handler; readers of 1.7 files look for it before they trust /R 6.
inline constexpr int64_t kAdobeExtensionLevelRevision6 = 8;

// Declares /ADBE with /BaseVersion /1.7 and at least `level` in the
// catalog's /Extensions. Other developers' entries stay; an /ADBE entry for
// 1.7 at `level` or above stays as it is, any other is replaced.
void DeclareAdobeExtension(Document& doc, int64_t level);

}  // namespace brisven::pdfcore
