/*
 * Decodes hexadecimal text in one pass, holding the first digit of a pair until the second
 * arrives, and passes how the data ended to FinishDecoding, which builds the result.
 */
#include "engine/pdfcore/filter/ascii_hex.h"

#include "engine/pdfcore/filter/bounded_output.h"
#include "engine/pdfcore/syntax/lexer.h"

namespace brisven::pdfcore::filter {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

base::Result<std::string> AsciiHexDecode(std::string_view data, size_t max_out) {
  BoundedOutput out(max_out);
  int high = -1;  // the first digit of a pair in progress
  Ending ending = Ending::Done;
  for (char c : data) {
    if (c == '>') break;
    if (syntax::IsWhiteSpace(c)) continue;
    const int digit = DigitValue(c);
    if (digit < 0) {
      ending = Ending::Corrupt;
      break;
    }
    if (high < 0) {
      high = digit;
      continue;
    }
    if (!out.Append(1, static_cast<char>(high << 4 | digit))) {
      return FinishDecoding("asciihex", Ending::TooLarge, std::move(out));
    }
    high = -1;
  }
  // A lone digit is padded only when the data ended normally: "6>" gives 6 << 4 = 0x60. After a
  // stray byte it is dropped, so "4G" has no output and becomes an error.
  if (high >= 0 && ending == Ending::Done && !out.Append(1, static_cast<char>(high << 4))) {
    return FinishDecoding("asciihex", Ending::TooLarge, std::move(out));
  }
  return FinishDecoding("asciihex", ending, std::move(out));
}

}  // namespace brisven::pdfcore::filter
