// PDFDocEncoding, the single-byte text encoding of PDF (ISO 32000-1 Annex D):
// Latin-1 apart from accents at 0x18..0x1F and typographic characters at
// 0x80..0xA0, with 0x7F, 0x9F and 0xAD left undefined.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brisven::pdfcore {

// Encodes UTF-8 text; nullopt when the text is not valid UTF-8 or holds a
// character that has no PDFDocEncoding code.
std::optional<std::string> Utf8ToPdfDoc(std::string_view utf8);

}  // namespace brisven::pdfcore
