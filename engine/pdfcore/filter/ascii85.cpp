#include "engine/pdfcore/filter/ascii85.h"

#include <cstdint>

#include "engine/pdfcore/filter/bounded_output.h"
#include "engine/pdfcore/syntax/lexer.h"

namespace brisven::pdfcore::filter {
namespace {

constexpr int kGroupChars = 5;
constexpr char kLastPadDigit = 'u';

// Appends the first `count` bytes of `value`, most significant first; false
// when the group is worth more than four bytes can hold.
bool PutGroup(uint64_t value, int count, BoundedOutput& out, Ending& ending) {
  if (value > UINT32_MAX) {
    ending = Ending::Corrupt;
    return false;
  }
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  if (!out.Append(std::string_view(bytes, static_cast<size_t>(count)))) {
    ending = Ending::TooLarge;
    return false;
  }
  return true;
}

}  // namespace

base::Result<std::string> Ascii85Decode(std::string_view data, size_t max_out) {
  BoundedOutput out(max_out);
  Ending ending = Ending::Done;
  uint64_t value = 0;
  int count = 0;  // characters of the group in progress
  for (char c : data) {
    if (syntax::IsWhiteSpace(c)) continue;
    if (c == '~') break;  // the '>' that should follow changes nothing
    if (c == 'z' && count == 0) {
      if (!out.Append(4, '\0')) return FinishDecoding("ascii85", Ending::TooLarge, std::move(out));
      continue;
    }
    if (c < '!' || c > 'u') {
      ending = Ending::Corrupt;
      break;
    }
    value = value * 85 + static_cast<uint64_t>(c - '!');
    if (++count < kGroupChars) continue;
    if (!PutGroup(value, 4, out, ending)) return FinishDecoding("ascii85", ending, std::move(out));
    value = 0;
    count = 0;
  }
  if (ending == Ending::Done && count == 1) ending = Ending::Corrupt;
  if (ending == Ending::Done && count > 1) {
    for (int i = count; i < kGroupChars; ++i) value = value * 85 + (kLastPadDigit - '!');
    PutGroup(value, count - 1, out, ending);
  }
  return FinishDecoding("ascii85", ending, std::move(out));
}

}  // namespace brisven::pdfcore::filter
