/*
 * Turns a label into the lines to draw on one page. InterpretStampText fills in the placeholders,
 * refuses a result that is too long, converts it to WinAnsiEncoding and splits it, and also keeps
 * UTF-8 lines when some character has no place in that encoding. The functions keep no state: page
 * numbers and clock arrive in PlaceholderValues.
 */
#include "engine/pdfcore/ops/stamp_text.h"

#include <cstdio>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/ops/win_ansi.h"
#include "engine/pdfcore/toolkit_version.h"

namespace brisven::pdfcore {
namespace {

std::string LocalMinute(const base::Clock& clock) {
  base::TimePoint now = clock.Now();
  // The offset is asked for the same instant that is converted. Seconds are cut off, not rounded.
  base::CivilTime t = base::ToCivil(now, clock.LocalOffsetSeconds(now));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(t.year),
                t.month, t.day, t.hour, t.minute);
  return buf;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

ExpandedText ExpandPlaceholders(std::string_view text, const PlaceholderValues& values) {
  ExpandedText out;
  out.text.reserve(text.size());
  bool introduced = false;
  size_t characters = 0;  // of out.text so far
  size_t counted = 0;     // bytes of out.text counted so far
  for (char c : text) {
    // `counted` carries over between passes, so each byte is looked at once however long the text
    // grows.
    for (; counted < out.text.size(); ++counted) {
      if (!IsContinuationByte(out.text[counted])) ++characters;
    }
    // Tested before each input character, so output stops soon after passing the limit. An overrun
    // by the last character goes unseen here: 4096 letters and one more leave too_long false, and
    // InterpretStampText's own count catches it.
    if (characters > limits::kMaxStampTextCharacters) {
      out.too_long = true;
      return out;
    }
    if (!introduced) {
      if (c == '%') {
        introduced = true;
      } else {
        out.text.push_back(c);
      }
      continue;
    }
    switch (c) {
      case 'p':
        out.text += std::to_string(values.page);
        break;
      case 'P':
        out.text += std::to_string(values.page_count);
        break;
      case 't':
        out.text += LocalMinute(values.clock);
        break;
      case 'v':
        out.text += kToolkitVersion;
        break;
      case '%':
        out.text.push_back('%');
        continue;  // still introduces the next character
      // For a multi-byte character this takes just the first byte; the rest follow as plain text.
      default:
        out.text.push_back(c);
        introduced = false;
        continue;
    }
    introduced = false;
  }
  return out;
}

std::vector<std::string> SplitStampLines(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    size_t brk = text.find("\\n");
    if (brk == std::string_view::npos) break;
    lines.emplace_back(text.substr(0, brk));
    text.remove_prefix(brk + 2);
  }
  // An empty rest is a line only if there was no break at all: an empty text gives one empty line,
  // while a text ending in a break gets no extra one.
  if (lines.empty() || !text.empty()) lines.emplace_back(text);
  return lines;
}

base::Result<StampText> InterpretStampText(std::string_view utf8, const PlaceholderValues& values) {
  ExpandedText expanded = ExpandPlaceholders(utf8, values);
  size_t characters = 0;
  for (char c : expanded.text) characters += IsContinuationByte(c) ? 0 : 1;
  if (expanded.too_long || characters > limits::kMaxStampTextCharacters) {
    return base::Fail("text stamp: the label on page " + std::to_string(values.page) +
                      " is longer than " + std::to_string(limits::kMaxStampTextCharacters) +
                      " characters once its placeholders are filled in");
  }
  const bool embedded = HasCharactersOutsideWinAnsi(expanded.text);
  return StampText{SplitStampLines(ToWinAnsi(expanded.text)),
                   embedded ? SplitStampLines(expanded.text) : std::vector<std::string>(),
                   embedded};
}

bool StampTextNeedsEmbeddedFonts(std::string_view utf8) {
  return HasCharactersOutsideWinAnsi(utf8);
}

}  // namespace brisven::pdfcore
