/*
 * Decodes and encodes UTF-8 one code point at a time and builds quoting and trimming on top of
 * that. Quote and TrimSpace walk their input with DecodeUtf8, which rejects malformed sequences,
 * so each decides for itself what a bad byte means: Quote escapes it, TrimSpace stops at it.
 * Whether Quote copies or escapes a valid character is settled by IsPrintable, from the fixed
 * tables first and then the C.UTF-8 character classes. The integer and hexadecimal helpers stand
 * apart and work on plain bytes.
 */
#include "engine/base/text.h"

#include <locale.h>
#include <wctype.h>

#include <charconv>

namespace brisven::base {
namespace {

// Both ends are inclusive; a single code point has `lo` equal to `hi`.
struct Range {
  char32_t lo, hi;
};

// Space separators other than U+0020, line and paragraph separators.
constexpr Range kSeparators[] = {
    {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// Format characters (general category Cf).
constexpr Range kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Private use areas and surrogates.
constexpr Range kPrivateOrSurrogate[] = {
    {0xD800, 0xF8FF},
    {0xF0000, 0x10FFFF},
};

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t c) {
  for (const Range& r : ranges) {
    if (c >= r.lo && c <= r.hi) return true;
  }
  return false;
}

// glibc's C.UTF-8 locale carries the Unicode character classes; it is used
// only to recognise unassigned code points, never installed process-wide.
locale_t UnicodeLocale() {
  // Created once, on first use, and kept for the life of the process. It is null when the system
  // lacks the locale, which IsPrintable must allow for.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

// Emits the highest digit first and pads with zeros: 0xa0 with four digits gives "00a0". Bits
// above the requested digits are dropped, so the caller picks a width that fits.
void AppendHex(std::string& out, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out.push_back(kHex[(v >> (4 * i)) & 0xF]);
}

}  // namespace

bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range ends before U+200B, the zero-width space, which is a format character and not
      // white space.
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool IsPrintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c < 0x7F) return true;
  if (c > 0x10FFFF) return false;
  if (InRanges(kSeparators, c) || InRanges(kFormat, c) || InRanges(kPrivateOrSurrogate, c)) {
    return false;
  }
  // The mask ignores the plane and the lowest bit, so it catches the last two code points of every
  // plane: 0x1FFFE and 0x1FFFF both give 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;  // noncharacters
  locale_t loc = UnicodeLocale();
  // Without the locale, unassigned code points count as printable; the tables above still apply.
  if (loc == static_cast<locale_t>(0)) return true;
  return iswprint_l(static_cast<wint_t>(c), loc) != 0;
}

std::optional<DecodedRune> DecodeUtf8(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return DecodedRune{b0, 1};
  size_t len;
  char32_t c;
  char32_t min;
  // The lead byte fixes the length, the payload bits and the smallest value that needs this
  // length. 0xC0 and 0xC1 are left out because they could only start overlong forms, and bytes
  // from 0xF5 up because they would exceed U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < len) return std::nullopt;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // Catches what the lead byte cannot show: E0 80 AF yields 0x2F, below the minimum 0x800, and ED
  // A0 80 yields the surrogate 0xD800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return DecodedRune{c, len};
}

// Does no validation, so the caller must pass a real code point; a surrogate would be written as
// three bytes that DecodeUtf8 rejects. U+00E9 takes the second branch and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    auto r = DecodeUtf8(s);
    if (!r) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
      // Only one byte is consumed, so decoding resumes at the very next byte and a valid character
      // after a broken one survives.
      s.remove_prefix(1);
      continue;
    }
    const char32_t c = r->rune;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (IsPrintable(c)) {
          out.append(s.substr(0, r->size));
        } else if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          AppendHex(out, c, 2);
        } else if (c < 0x10000) {
          out += "\\u";
          AppendHex(out, c, 4);
        } else {
          out += "\\U";
          AppendHex(out, c, 8);
        }
    }
    s.remove_prefix(r->size);
  }
  out.push_back('"');
  return out;
}

std::string QuoteForMessage(std::string_view s) {
  if (s.size() <= kMaxQuotedTextBytes) return Quote(s);
  // Back up over continuation bytes so no character is split; an invalid
  // sequence is shown byte by byte anyway.
  size_t cut = kMaxQuotedTextBytes;
  // `s` is longer than the bound here, so `s[cut]` exists. At most three steps are taken, enough
  // for the longest sequence: with 199 letters and a three-byte character, `cut` moves from 200 to
  // 199, where the lead byte stands.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80 &&
         kMaxQuotedTextBytes - cut < 3) {
    --cut;
  }
  // The bound applies to the input bytes; escapes can make the quoted part longer.
  return Quote(s.substr(0, cut)) + "... (" + std::to_string(s.size()) + " bytes)";
}

// Returns a view into the caller's bytes, so it lives no longer than they do.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto r = DecodeUtf8(s);
    if (!r || !IsUnicodeSpace(r->rune)) break;
    s.remove_prefix(r->size);
  }
  while (!s.empty()) {
    // Step back over continuation bytes to the start of the last sequence.
    size_t start = s.size() - 1;
    // Looks back over at most four bytes, the longest sequence there is, so a long run of stray
    // continuation bytes is not rescanned.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    auto r = DecodeUtf8(s.substr(start));
    // The sequence must reach the very end. For a space followed by a stray 0x80, the space
    // decodes with size 1 while two bytes remain, so trimming stops instead of cutting the wrong
    // byte.
    if (!r || r->size != s.size() - start || !IsUnicodeSpace(r->rune)) break;
    s.remove_suffix(r->size);
  }
  return s;
}

std::optional<int64_t> ParseDecimalInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Checked before the conversion because std::from_chars takes a minus sign itself: "+-5" would
  // otherwise pass as -5 once the plus is removed.
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  std::string text;
  // The minus goes back in front of the digits so that the smallest int64 parses; its magnitude
  // alone, 9223372036854775808, would overflow.
  if (negative) text.push_back('-');
  text.append(s);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // Out-of-range values are refused, not clamped.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string HexLower(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) AppendHex(out, b, 2);
  return out;
}

}  // namespace brisven::base
