/*
 * Converts names and strings between their PDF spelling and plain bytes. DecodeName and
 * AppendEncodedName undo and apply # escapes, UnescapeLiteral and EscapeLiteral do the same for
 * backslashes, and NormaliseHex prepares digits that DecodeHexDigits later turns into bytes.
 * StringBytes chooses the decoder for a held string.
 */
#include "engine/pdfcore/syntax/strings.h"

#include <array>

namespace brisven::pdfcore::syntax {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Bytes outside ! to ~, the delimiters and # itself.
constexpr auto kNameNeedsEscape = [] {
  std::array<bool, 256> escape{};
  for (int c = 0; c < 256; ++c) escape[c] = c <= 0x20 || c >= 0x7F;
  for (unsigned char c : std::string_view("#()<>[]{}/%")) escape[c] = true;
  return escape;
}();

// NUL is left out, so a NUL among hex digits makes NormaliseHex fail.
bool IsHexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<std::string> DecodeName(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '#') {
      // The # and its two digits must all remain.
      if (raw.size() - i < 3) return std::nullopt;
      int hi = HexValue(raw[i + 1]), lo = HexValue(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "#2F" gives 2 * 16 + 15 = 47, a slash. The result is not scanned again, so "#2341" becomes
      // "#41".
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so it catches a raw NUL as well as "#00".
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

void AppendEncodedName(std::string& out, std::string_view bytes) {
  // Names are almost always plain: copy runs of plain bytes at once.
  size_t run = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A plain char may be negative for bytes from 0x80 up and would index outside the table.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (!kNameNeedsEscape[c]) continue;
    out.append(bytes.data() + run, i - run);
    out.push_back('#');
    out.push_back(kUpperHex[c >> 4]);
    out.push_back(kUpperHex[c & 15]);
    // For "A B" the space flushes "A", adds "#20" and moves the run to 2, leaving "B" for the
    // final append.
    run = i + 1;
  }
  out.append(bytes.data() + run, bytes.size() - run);
}

std::string EncodeName(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendEncodedName(out, bytes);
  return out;
}

std::string UnescapeLiteral(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      // An unescaped line end of any form reads as a single line feed.
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A lone backslash at the very end is dropped.
    if (++i == s.size()) break;
    c = s[i];
    switch (c) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case '\r':  // an escaped line end continues the line
        if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        break;
      case '\n':
        break;
      default:
        if (c >= '0' && c <= '7') {
          int v = c - '0';
          // Takes up to two more octal digits: "\101" gives 65, the letter A. Three digits can
          // reach 511, so the value is cut to its low byte.
          for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k) {
            v = v * 8 + (s[++i] - '0');
          }
          out.push_back(static_cast<char>(v & 0xFF));
        } else {
          out.push_back(c);  // \( \) \\ and unknown escapes: the character itself
        }
    }
  }
  return out;
}

std::string EscapeLiteral(std::string_view bytes, LineFeed line_feed) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        // A line feed can stand raw because UnescapeLiteral reads it back unchanged. A carriage
        // return has no such choice: raw, it would come back as a line feed.
        if (line_feed == LineFeed::kRaw) {
          out.push_back(c);
        } else {
          out += "\\n";
        }
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '(':
        out += "\\(";
        break;
      case ')':
        out += "\\)";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> NormaliseHex(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + 1);
  for (char c : raw) {
    if (IsHexSpace(c)) continue;
    int v = HexValue(c);
    if (v < 0) return std::nullopt;
    out.push_back(kUpperHex[v]);
  }
  // A missing last digit counts as 0, so "abc" becomes "ABC0"; the extra byte reserved above is
  // for this.
  if (out.size() % 2 != 0) out.push_back('0');
  return out;
}

std::string DecodeHexDigits(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() / 2);
  // Works in whole pairs: an odd last digit is ignored, and a character that is not a hex digit
  // counts as 0. Output of NormaliseHex has neither.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    int hi = HexValue(digits[i]), lo = HexValue(digits[i + 1]);
    out.push_back(static_cast<char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
  }
  return out;
}

// `hex` must match how `held` was stored, as the text itself carries no brackets to tell the two
// forms apart.
std::string StringBytes(std::string_view held, bool hex) {
  return hex ? DecodeHexDigits(held) : UnescapeLiteral(held);
}

}  // namespace brisven::pdfcore::syntax
