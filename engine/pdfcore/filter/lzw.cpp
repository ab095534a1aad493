#include "engine/pdfcore/filter/lzw.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/pdfcore/filter/bounded_output.h"

namespace brisven::pdfcore::filter {
namespace {

constexpr int kClearTable = 256;
constexpr int kEndOfData = 257;
constexpr int kFirstFreeCode = 258;
constexpr int kTableSize = 4096;  // 12-bit codes
constexpr int kMinWidth = 9;
constexpr int kMaxWidth = 12;

// A table entry: the string of entry `prefix` followed by `last`.
struct Entry {
  uint16_t prefix = 0;
  uint16_t length = 1;
  char first = 0;  // the string's first byte
  char last = 0;
};

class CodeReader {
 public:
  explicit CodeReader(std::string_view data) : data_(data) {}

  // The next code of `width` bits; nullopt when the data has fewer left.
  std::optional<int> Next(int width) {
    while (bits_ < width) {
      if (pos_ == data_.size()) return std::nullopt;
      buffer_ = (buffer_ << 8) | static_cast<unsigned char>(data_[pos_++]);
      bits_ += 8;
    }
    bits_ -= width;
    return static_cast<int>((buffer_ >> bits_) & ((1u << width) - 1));
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
  uint32_t buffer_ = 0;  // holds at most 7 + 8 bits not yet read
  int bits_ = 0;
};

// Appends the string of entry `code`, written back to front.
bool PutEntry(const std::vector<Entry>& table, int code, BoundedOutput& out) {
  char* end = out.Extend(table[code].length);
  if (end == nullptr) return false;
  for (int k = table[code].length - 1; k >= 0; --k) {
    end[k] = table[code].last;
    code = table[code].prefix;
  }
  return true;
}

}  // namespace

base::Result<bool> ReadEarlyChange(const Dict* decode_parms) {
  if (decode_parms == nullptr || !decode_parms->Has("EarlyChange")) return true;
  auto v = decode_parms->Get("EarlyChange").AsInteger();
  if (!v || (*v != 0 && *v != 1)) return base::Fail("lzw: /EarlyChange is neither 0 nor 1");
  return *v == 1;
}

base::Result<std::string> LzwDecode(std::string_view data, bool early_change, size_t max_out) {
  std::vector<Entry> table(kTableSize);
  for (int i = 0; i < 256; ++i) table[i].first = table[i].last = static_cast<char>(i);
  BoundedOutput out(max_out);
  CodeReader reader(data);
  Ending ending = Ending::Done;
  int next = kFirstFreeCode;
  int width = kMinWidth;
  int prev = -1;  // the code before, none right after a clear
  while (auto code = reader.Next(width)) {
    if (*code == kClearTable) {
      next = kFirstFreeCode;
      width = kMinWidth;
      prev = -1;
      continue;
    }
    if (*code == kEndOfData) break;
    if (*code > next || (prev < 0 && *code >= kFirstFreeCode) || (*code == next && prev < 0)) {
      ending = Ending::Corrupt;
      break;
    }
    if (prev >= 0 && next < kTableSize) {
      // The entry the encoder made when it wrote `prev`: prev's string and
      // the first byte of this code's, which is prev's own first byte when
      // this code is that very entry.
      const char first = *code < next ? table[*code].first : table[prev].first;
      table[next] = {static_cast<uint16_t>(prev), static_cast<uint16_t>(table[prev].length + 1),
                     table[prev].first, first};
      ++next;
      if (next + (early_change ? 1 : 0) >= (1 << width) && width < kMaxWidth) ++width;
    }
    if (!PutEntry(table, *code, out)) {
      ending = Ending::TooLarge;
      break;
    }
    prev = *code;
  }
  return FinishDecoding("lzw", ending, std::move(out));
}

}  // namespace brisven::pdfcore::filter
