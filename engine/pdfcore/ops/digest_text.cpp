/*
 * Gathers small pieces of text in a fixed buffer and passes it to the drain when the next piece
 * lacks room. Numbers are formatted straight into the buffer, so their writers first flush unless
 * the longest result fits. After a refused block the text is dropped, but the buffer is still
 * emptied so that later writes have room.
 */
#include "engine/pdfcore/ops/digest_text.h"

#include <algorithm>
#include <charconv>

namespace brisven::pdfcore {
namespace {

// Room for any double in fixed notation with six decimals: 309 integer
// digits, sign, point, decimals.
constexpr size_t kRealRoom = 400;
// The longest int64_t, -9223372036854775808, takes 20 characters.
constexpr size_t kIntegerRoom = 24;

}  // namespace

bool TextOut::Flush() {
  const auto n = static_cast<size_t>(at_ - buf_);
  at_ = buf_;
  if (failed_ || n == 0) return !failed_;
  handed_ += n;
  if (!drain_.Take(std::string_view(buf_, n))) failed_ = true;
  return !failed_;
}

void TextOut::PutLong(std::string_view s) {
  // Buffered text must go first, or the long piece would overtake it.
  Flush();
  if (s.size() < kSize / 2) {
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
    return;
  }
  if (failed_) return;
  handed_ += s.size();
  if (!drain_.Take(s)) failed_ = true;
}

void TextOut::PutInteger(int64_t v) {
  if (static_cast<size_t>(end_ - at_) < kIntegerRoom) Flush();
  // Most integers of a document are small: coordinates, counts, flags.
  if (v >= 0 && v < 10) {
    *at_++ = static_cast<char>('0' + v);
    return;
  }
  if (v >= 10 && v < 100) {
    *at_++ = static_cast<char>('0' + v / 10);
    *at_++ = static_cast<char>('0' + v % 10);
    return;
  }
  at_ = std::to_chars(at_, end_, v).ptr;
}

void TextOut::PutReal(double v, int decimals) {
  if (static_cast<size_t>(end_ - at_) < kRealRoom) Flush();
  at_ = std::to_chars(at_, end_, v, std::chars_format::fixed, decimals).ptr;
}

void TextOut::PutTabs(int n) {
  static constexpr std::string_view kTabs = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  while (n > 0 && !failed_) {
    const size_t chunk = std::min<size_t>(static_cast<size_t>(n), kTabs.size());
    Put(kTabs.substr(0, chunk));
    n -= static_cast<int>(chunk);
  }
}

}  // namespace brisven::pdfcore
