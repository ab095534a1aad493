// The embedded fonts of a stamping run: each font a label's glyphs use is
// embedded once per document, as a subset of the glyphs every page's stamp
// uses, and shared by all the stamp forms. Each is a Type0 font with
// Identity-H encoding over a CIDFontType2 whose CIDs are the font's glyph
// ids (the subset keeps them), with /W from the font's advances and a
// /ToUnicode map so readers extract and search the text.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/ops/stamp_font_files.h"
#include "engine/pdfcore/ops/stamp_layout.h"

namespace brisven::pdfcore {

// The characters each glyph of a font stands for (the first text seen).
using GlyphTexts = std::map<uint32_t, std::u32string>;

class EmbeddedStampFonts {
 public:
  EmbeddedStampFonts(Document& doc, StampFonts& fonts) : doc_(doc), fonts_(fonts) {}

  // The font resources of a form drawing `block`, by resource name; the
  // font objects are reserved on first use and the glyphs recorded.
  std::vector<std::pair<std::string, Ref>> Resources(const StampBlock& block);

  // Subsets and writes every font used; once, after the last form.
  base::Status Finish();

 private:
  struct Used {
    Ref type0;
    GlyphTexts glyphs;
  };
  Document& doc_;
  StampFonts& fonts_;
  std::map<size_t, Used> used_;
};

// A /ToUnicode CMap mapping each glyph id to its text, as UTF-16BE.
std::string ToUnicodeCMap(const GlyphTexts& glyphs);

// The six capital letters that name a subset, from the glyphs it holds.
std::string SubsetTag(const GlyphTexts& glyphs);

// The font program holding only `glyphs` (and .notdef), at their own ids,
// without layout tables or hinting.
base::Result<std::string> SubsetFontProgram(const StampFont& font, const GlyphTexts& glyphs);

}  // namespace brisven::pdfcore
