/*
 * Loads fonts through HarfBuzz when first asked for and finds which font of an ordered list has a
 * character. FirstCovering calls Covers font by font, and Covers calls Get, which checks the file,
 * loads it and keeps the result until the destructor. A failed load is not kept, so the next call
 * tries the file again.
 */
#include "engine/pdfcore/ops/stamp_font_files.h"

#include <hb.h>

#include <filesystem>
#include <system_error>

#include "engine/base/text.h"
#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {

const std::vector<StampFontFile>& DefaultStampFontFiles() {
  // Installed by the Debian packages fonts-dejavu-core and
  // fonts-wqy-microhei; nothing else is ever looked for.
  static const std::vector<StampFontFile> files = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
      {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0},
  };
  return files;
}

// loaded_ is sized from files_, not from the moved parameter, so files_ must stay declared first.
StampFonts::StampFonts(std::vector<StampFontFile> files)
    : files_(std::move(files)), loaded_(files_.size()) {}

StampFonts::~StampFonts() {
  for (auto& f : loaded_) {
    if (!f) continue;
    hb_font_destroy(f->font);
    hb_face_destroy(f->face);
  }
}

base::Result<const StampFont*> StampFonts::Get(size_t i) {
  if (i >= files_.size()) return base::Fail("text stamp: no font " + std::to_string(i));
  if (loaded_[i]) return loaded_[i].get();
  const StampFontFile& file = files_[i];
  const std::string what = "text stamp: font file " + base::Quote(file.path);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file.path, ec);
  if (ec) return base::Fail(what + " cannot be read: " + ec.message());
  // Checked before the file is read, so an oversized one is never loaded.
  if (size > limits::kMaxStampFontFileBytes) return base::Fail(what + " is too large");
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.path.c_str());
  if (blob == nullptr) return base::Fail(what + " cannot be read");
  hb_face_t* face = hb_face_create(blob, file.face_index);
  // The face holds its own reference to the blob.
  hb_blob_destroy(blob);
  // An empty face is what HarfBuzz makes of a file that is no font.
  hb_blob_t* glyf = hb_face_reference_table(face, HB_TAG('g', 'l', 'y', 'f'));
  // A font with CFF outlines has glyphs but no glyf table, and could not be embedded as FontFile2.
  const bool outlines = hb_blob_get_length(glyf) > 0;
  hb_blob_destroy(glyf);
  if (hb_face_get_glyph_count(face) == 0 || !outlines) {
    hb_face_destroy(face);
    return base::Fail(what + " has no TrueType-outline face " + std::to_string(file.face_index));
  }
  auto font = std::make_unique<StampFont>();
  font->file = file;
  font->face = face;
  font->upem = hb_face_get_upem(face);
  font->font = hb_font_create(face);
  // Advances now come out in font units, and callers divide them by upem.
  hb_font_set_scale(font->font, static_cast<int>(font->upem), static_cast<int>(font->upem));
  loaded_[i] = std::move(font);
  return loaded_[i].get();
}

base::Result<bool> StampFonts::Covers(size_t i, char32_t c) {
  auto font = Get(i);
  if (!font) return base::Fail(font.error());
  hb_codepoint_t gid = 0;
  // Glyph 0 is .notdef, so it does not count as coverage.
  return hb_font_get_nominal_glyph((*font)->font, c, &gid) != 0 && gid != 0;
}

base::Result<std::optional<size_t>> StampFonts::FirstCovering(char32_t c) {
  for (size_t i = 0; i < files_.size(); ++i) {
    auto covers = Covers(i, c);
    // A font that cannot be loaded ends the search instead of being skipped.
    if (!covers) return base::Fail(covers.error());
    if (*covers) return std::optional<size_t>(i);
  }
  return std::optional<size_t>();
}

}  // namespace brisven::pdfcore
