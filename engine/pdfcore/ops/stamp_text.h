// How a stamp's text becomes the lines drawn on one page: placeholders,
// then the font's single-byte encoding, then line breaks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/error.h"

namespace brisven::pdfcore {

struct PlaceholderValues {
  int64_t page = 0;          // %p
  int64_t page_count = 0;    // %P
  const base::Clock& clock;  // %t, in local time
};

struct ExpandedText {
  std::string text;
  // More than limits::kMaxStampTextCharacters characters would have come
  // out; `text` holds what came before the expansion stopped.
  bool too_long = false;
};

// Resolves the "%" placeholders: %p, %P, %t (local "YYYY-MM-DD hh:mm"), %v
// (the toolkit's version). "%%" gives "%" and still introduces the next
// character; "%" before any other character is dropped and the character
// kept; a trailing "%" is dropped.
ExpandedText ExpandPlaceholders(std::string_view text, const PlaceholderValues& values);

// Splits at the two-character sequence backslash, "n". Empty lines between
// breaks are kept, a leading break gives an empty first line, and a single
// break at the very end adds no line. Never returns an empty list.
std::vector<std::string> SplitStampLines(std::string_view text);

struct StampText {
  std::vector<std::string> lines;       // WinAnsiEncoding bytes
  std::vector<std::string> utf8_lines;  // the same lines as given
  // Some character would be a blank in WinAnsiEncoding, so the lines are
  // drawn with embedded fonts.
  bool embedded_fonts = false;
};

// Whether a label is drawn with embedded fonts rather than Helvetica. The
// placeholders only ever give ASCII, so the policy's text decides it.
bool StampTextNeedsEmbeddedFonts(std::string_view utf8);

// The whole interpretation for one page: placeholders, encoding, lines.
// Fails when the text is longer than limits::kMaxStampTextCharacters once
// its placeholders are filled in.
base::Result<StampText> InterpretStampText(std::string_view utf8, const PlaceholderValues& values);

}  // namespace brisven::pdfcore
