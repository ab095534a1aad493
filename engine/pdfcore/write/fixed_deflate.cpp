#include "engine/pdfcore/write/fixed_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace brisven::pdfcore::write {
namespace {

// A code of the fixed Huffman table with its bits reversed: deflate packs
// codes from their most significant bit, into bytes from the least.
struct Code {
  uint16_t bits = 0;
  uint8_t length = 0;
};

constexpr uint32_t Reversed(uint32_t code, int length) {
  uint32_t out = 0;
  for (int i = 0; i < length; ++i) out |= ((code >> i) & 1u) << (length - 1 - i);
  return out;
}

constexpr std::array<Code, 288> MakeLiteralCodes() {
  std::array<Code, 288> table{};
  for (uint32_t s = 0; s < table.size(); ++s) {
    uint32_t code = 0;
    int length = 0;
    if (s < 144) {
      code = 0x30 + s, length = 8;
    } else if (s < 256) {
      code = 0x190 + (s - 144), length = 9;
    } else if (s < 280) {
      code = s - 256, length = 7;
    } else {
      code = 0xC0 + (s - 280), length = 8;
    }
    table[s] = {static_cast<uint16_t>(Reversed(code, length)), static_cast<uint8_t>(length)};
  }
  return table;
}

constexpr std::array<Code, 288> kLiteralCodes = MakeLiteralCodes();
constexpr uint32_t kEndOfBlock = 256;

// Lengths 3-258 are symbols 257-285 with extra bits; distances 1-32768 are
// codes 0-29, five bits each, with extra bits.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr size_t kMaxDistance = 32768;
constexpr int kHashBits = 10;

// The index of the last entry of `bases` at or below `value`.
template <size_t N>
size_t CodeIndex(const std::array<uint16_t, N>& bases, size_t value) {
  return static_cast<size_t>(std::upper_bound(bases.begin(), bases.end(), value) - bases.begin()) -
         1;
}

uint32_t Hash(const unsigned char* p) {
  const uint32_t three = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  return (three * 2654435761u) >> (32 - kHashBits);
}

class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  // At most 25 bits at a time.
  void Put(uint32_t bits, int count) {
    pending_ |= uint64_t{bits} << count_;
    count_ += count;
    while (count_ >= 8) {
      out_.push_back(static_cast<char>(pending_ & 0xFF));
      pending_ >>= 8;
      count_ -= 8;
    }
  }
  void Put(Code code) { Put(code.bits, code.length); }
  // Pads the last byte with zero bits.
  void Flush() {
    if (count_ > 0) out_.push_back(static_cast<char>(pending_ & 0xFF));
    pending_ = 0;
    count_ = 0;
  }

 private:
  std::string& out_;
  uint64_t pending_ = 0;
  int count_ = 0;
};

void PutMatch(BitWriter& bits, size_t length, size_t distance) {
  const size_t l = CodeIndex(kLengthBase, length);
  bits.Put(kLiteralCodes[257 + l]);
  bits.Put(static_cast<uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
  const size_t d = CodeIndex(kDistanceBase, distance);
  bits.Put(Reversed(static_cast<uint32_t>(d), 5), 5);
  bits.Put(static_cast<uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

}  // namespace

std::string FixedDeflate(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t n = data.size();
  std::string out;
  out.reserve(n + n / 8 + 16);
  // CMF: deflate with a 32 KiB window; FLG: the fastest level, no
  // dictionary, the check bits making the pair a multiple of 31.
  out += "\x78\x01";
  BitWriter bits(out);
  bits.Put(1, 1);  // the final block
  bits.Put(1, 2);  // of fixed codes
  // Each 3-byte sequence's last position, plus one (0: none yet).
  std::array<uint32_t, size_t{1} << kHashBits> last{};
  size_t i = 0;
  while (i < n) {
    size_t length = 0;
    size_t distance = 0;
    if (n - i >= kMinMatch) {
      const uint32_t h = Hash(p + i);
      if (last[h] != 0 && i - (last[h] - 1u) <= kMaxDistance) {
        const size_t from = last[h] - 1u;
        const size_t most = std::min(kMaxMatch, n - i);
        size_t same = 0;
        while (same < most && p[from + same] == p[i + same]) ++same;
        if (same >= kMinMatch) length = same, distance = i - from;
      }
      last[h] = static_cast<uint32_t>(i + 1);
    }
    if (length == 0) {
      bits.Put(kLiteralCodes[p[i]]);
      ++i;
      continue;
    }
    PutMatch(bits, length, distance);
    for (size_t k = i + 1; k < i + length && n - k >= kMinMatch; ++k) {
      last[Hash(p + k)] = static_cast<uint32_t>(k + 1);
    }
    i += length;
  }
  bits.Put(kLiteralCodes[kEndOfBlock]);
  bits.Flush();
  const uint32_t check = static_cast<uint32_t>(
      adler32_z(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(p), n));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(check >> shift));
  return out;
}

}  // namespace brisven::pdfcore::write
