// The font files a label is drawn with when the standard Helvetica lacks
// one of its characters: a fixed, ordered list, so what is drawn, and so
// the output, never depends on what else the host has installed. Each
// character takes the first font of the list that has a glyph for it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error.h"

typedef struct hb_face_t hb_face_t;
typedef struct hb_font_t hb_font_t;

namespace brisven::pdfcore {

struct StampFontFile {
  std::string path;
  unsigned face_index = 0;  // the face within a TrueType collection
  bool operator==(const StampFontFile&) const = default;
};

// DejaVu Sans (Latin, Greek, Cyrillic, Arabic, Hebrew, ...), then
// WenQuanYi Micro Hei (Chinese, Japanese kana, Korean hangul). Both are
// TrueType outlines, as the embedding needs.
const std::vector<StampFontFile>& DefaultStampFontFiles();

// One font of the list, loaded.
struct StampFont {
  StampFontFile file;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;  // scaled to font units
  unsigned upem = 1000;
};

// The list, each font loaded on first need, so a label that the first font
// covers never reads the others.
class StampFonts {
 public:
  explicit StampFonts(std::vector<StampFontFile> files);
  ~StampFonts();
  StampFonts(const StampFonts&) = delete;
  StampFonts& operator=(const StampFonts&) = delete;

  size_t size() const { return files_.size(); }

  // Font `i`, loaded. Fails when its file is missing, unreadable, larger
  // than limits::kMaxStampFontFileBytes, or not a TrueType-outline face.
  base::Result<const StampFont*> Get(size_t i);

  // Whether font `i` maps `c` to a glyph.
  base::Result<bool> Covers(size_t i, char32_t c);

  // The first font that covers `c`, or nullopt when none does.
  base::Result<std::optional<size_t>> FirstCovering(char32_t c);

 private:
  std::vector<StampFontFile> files_;
  std::vector<std::unique_ptr<StampFont>> loaded_;
};

}  // namespace brisven::pdfcore
