// A label line drawn with the embedded fonts: each character in the first
// font that has it, the line put in display order by the Unicode
// bidirectional algorithm, each run shaped (joining, marks, kerning).
#pragma once

#include <string_view>

#include "engine/base/error.h"
#include "engine/pdfcore/ops/stamp_font_files.h"
#include "engine/pdfcore/ops/stamp_layout.h"

namespace brisven::pdfcore {

// Shapes one line of UTF-8 text. A character no font has (and any byte
// that is not valid UTF-8, read as U+FFFD) is listed in `undrawn` and
// drawn as a blank of the first font. Fails only when a font the line
// needs cannot be loaded.
base::Result<ShapedLine> ShapeStampLine(std::string_view utf8, StampFonts& fonts);

}  // namespace brisven::pdfcore
