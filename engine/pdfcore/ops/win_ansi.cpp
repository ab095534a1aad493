/*
 * Converts UTF-8 text to single WinAnsi bytes, and tells beforehand whether that would lose
 * anything. Both loops decode one character at a time and share one lookup, so they agree on what
 * fits.
 */
#include "engine/pdfcore/ops/win_ansi.h"

#include "engine/base/text.h"

namespace brisven::pdfcore {
namespace {

struct Special {
  char32_t rune;
  uint8_t byte;
};

// The characters WinAnsiEncoding places in 0x80..0x9F.
constexpr Special kSpecials[] = {
    {U'\u20AC', 0x80}, {U'\u201A', 0x82}, {U'\u0192', 0x83}, {U'\u201E', 0x84}, {U'\u2026', 0x85},
    {U'\u2020', 0x86}, {U'\u2021', 0x87}, {U'\u02C6', 0x88}, {U'\u2030', 0x89}, {U'\u0160', 0x8A},
    {U'\u2039', 0x8B}, {U'\u0152', 0x8C}, {U'\u017D', 0x8E}, {U'\u2018', 0x91}, {U'\u2019', 0x92},
    {U'\u201C', 0x93}, {U'\u201D', 0x94}, {U'\u2022', 0x95}, {U'\u2013', 0x96}, {U'\u2014', 0x97},
    {U'\u02DC', 0x98}, {U'\u2122', 0x99}, {U'\u0161', 0x9A}, {U'\u203A', 0x9B}, {U'\u0153', 0x9C},
    {U'\u017E', 0x9E}, {U'\u0178', 0x9F},
};

}  // namespace

// Code points up to U+00FF keep their value; higher ones are searched in the table, so U+20AC
// gives 0x80 and U+4E00 gives nothing.
std::optional<uint8_t> WinAnsiByte(char32_t c) {
  if (c <= 0xFF) return static_cast<uint8_t>(c);
  for (const Special& s : kSpecials) {
    if (s.rune == c) return s.byte;
  }
  return std::nullopt;
}

std::string ToWinAnsi(std::string_view utf8) {
  std::string out;
  // Enough for any input, as each step consumes at least one byte and writes exactly one.
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    std::optional<base::DecodedRune> r = base::DecodeUtf8(utf8);
    if (!r) {
      out.push_back(' ');
      // Skipping a single byte resumes decoding at the next one, so each undecodable step costs
      // one space.
      utf8.remove_prefix(1);
      continue;
    }
    std::optional<uint8_t> b = WinAnsiByte(r->rune);
    out.push_back(b ? static_cast<char>(*b) : ' ');
    utf8.remove_prefix(r->size);
  }
  return out;
}

bool HasCharactersOutsideWinAnsi(std::string_view utf8) {
  while (!utf8.empty()) {
    std::optional<base::DecodedRune> r = base::DecodeUtf8(utf8);
    // Malformed UTF-8 counts as outside too, matching the cases where ToWinAnsi substitutes a
    // space. Empty text gives false.
    if (!r || !WinAnsiByte(r->rune)) return true;
    utf8.remove_prefix(r->size);
  }
  return false;
}

}  // namespace brisven::pdfcore
