/*
 * Reverses the row-wise differencing applied before compression. ReadPredictorParams must come
 * first: it fills in defaults and rejects values the arithmetic cannot take, and Unpredict then
 * derives the row size and rewrites the string through UndoPng or UndoTiff. Both rebuild bytes
 * from neighbours already restored, so rows and samples have to be processed front to back.
 */
#include "engine/pdfcore/filter/predictor.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/unsupported.h"

namespace brisven::pdfcore::filter {
namespace {

// Picks whichever of a, b and c is nearest to a + b - c, ties going to a, then b. With a=10, b=20,
// c=12 the estimate is 18, the distances are 8, 2 and 6, and b is chosen.
uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

void UndoPng(std::string& data, size_t row_bytes, size_t bpp) {
  std::string out;
  // Takes off one type byte per full row: 6 bytes in rows of 2 are 6 - 6/3 = 4 bytes of output.
  out.reserve(data.size() - data.size() / (row_bytes + 1));
  // The zeros in prev stand for the row above the first one.
  std::vector<uint8_t> prev(row_bytes, 0), row(row_bytes, 0);
  size_t pos = 0;
  while (pos < data.size()) {
    const uint8_t type = static_cast<uint8_t>(data[pos++]);
    // The last row may be short, or empty if the data ends right after a type byte.
    const size_t n = std::min(row_bytes, data.size() - pos);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t x = static_cast<uint8_t>(data[pos + i]);
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = prev[i];
      const int c = i >= bpp ? prev[i - bpp] : 0;
      switch (type) {
        case 1:
          row[i] = static_cast<uint8_t>(x + a);
          break;
        case 2:
          row[i] = static_cast<uint8_t>(x + b);
          break;
        // The sum is taken as int, so the carry survives: 200 and 100 average to 150, where a byte
        // sum would have wrapped to 44.
        case 3:
          row[i] = static_cast<uint8_t>(x + (a + b) / 2);
          break;
        case 4:
          row[i] = static_cast<uint8_t>(x + Paeth(a, b, c));
          break;
        default:
          row[i] = x;
          break;  // 0, and unknown types read as none
      }
    }
    out.append(reinterpret_cast<const char*>(row.data()), n);
    pos += n;
    // After the swap row holds stale bytes, which is harmless: a is read at i - bpp, already
    // rewritten for the current row.
    prev.swap(row);
  }
  data = std::move(out);
}

void UndoTiff(std::string& data, size_t row_bytes, const PredictorParams& p) {
  const size_t colors = static_cast<size_t>(p.colors);
  const int bpc = static_cast<int>(p.bits_per_component);
  for (size_t start = 0; start < data.size(); start += row_bytes) {
    const size_t n = std::min(row_bytes, data.size() - start);
    auto* row = reinterpret_cast<uint8_t*>(data.data() + start);
    if (bpc == 8) {
      // Works in place, each sum using the restored sample to its left: with one color, 10 5 5
      // becomes 10 15 20. The first pixel of a row is stored as is.
      for (size_t i = colors; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
    } else if (bpc == 16) {
      // Samples are big-endian and added whole so that carries cross the bytes: 00FF plus 0001
      // gives 0100. An odd byte at the end is left alone.
      for (size_t i = 2 * colors; i + 1 < n; i += 2) {
        unsigned v = (unsigned{row[i]} << 8 | row[i + 1]) +
                     (unsigned{row[i - 2 * colors]} << 8 | row[i + 1 - 2 * colors]);
        row[i] = static_cast<uint8_t>(v >> 8);
        row[i + 1] = static_cast<uint8_t>(v);
      }
    } else {
      // 1, 2 or 4 bits: components packed high bit first.
      const unsigned mask = (1u << bpc) - 1;
      const size_t samples = n * 8 / static_cast<size_t>(bpc);
      // At 4 bits, sample 0 is shifted by 4 and sample 1 by 0. With one color, byte 12 hex becomes
      // 13: the first sample stays 1 and the second is 2+1.
      auto get = [&](size_t k) {
        size_t bit = k * static_cast<size_t>(bpc);
        return (row[bit / 8] >> (8 - bpc - static_cast<int>(bit % 8))) & mask;
      };
      auto set = [&](size_t k, unsigned v) {
        size_t bit = k * static_cast<size_t>(bpc);
        int shift = 8 - bpc - static_cast<int>(bit % 8);
        row[bit / 8] =
            static_cast<uint8_t>((row[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
      };
      for (size_t k = colors; k < samples; ++k) set(k, get(k) + get(k - colors));
    }
  }
}

}  // namespace

base::Result<PredictorParams> ReadPredictorParams(const Dict* parms) {
  PredictorParams p;
  if (parms == nullptr) return p;
  // A key that gives no integer leaves the field at its default.
  auto read = [&](std::string_view key, int64_t& field) {
    if (auto v = parms->Get(key).AsInteger()) field = *v;
  };
  read("Predictor", p.predictor);
  read("Colors", p.colors);
  read("BitsPerComponent", p.bits_per_component);
  read("Columns", p.columns);
  // The other fields go unchecked here, which is fine because Unpredict returns on predictor 1
  // before using them.
  if (p.predictor == 1) return p;
  if (p.predictor != 2 && (p.predictor < 10 || p.predictor > 15)) {
    return FailUnsupported("predictor " + std::to_string(p.predictor));
  }
  if (p.colors < 1 || p.colors > limits::kMaxPredictorColors) {
    return base::Fail("predictor /Colors out of range: " + std::to_string(p.colors));
  }
  // Sizes below 8 all divide 8, so a packed sample never straddles two bytes, as UndoTiff's shifts
  // require.
  switch (p.bits_per_component) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
      break;
    default:
      return base::Fail("predictor /BitsPerComponent out of range: " +
                        std::to_string(p.bits_per_component));
  }
  if (p.columns < 1 || p.columns > limits::kMaxPredictorColumns) {
    return base::Fail("predictor /Columns out of range: " + std::to_string(p.columns));
  }
  return p;
}

void Unpredict(const PredictorParams& p, std::string& data) {
  if (p.predictor == 1 || data.empty()) return;
  // Bounded by the checks above: at most 32 * 16 * 2^31 bits.
  const int64_t bits_per_pixel = p.colors * p.bits_per_component;
  // Partial bytes are rounded up below: 3 columns of one 4-bit color are 12 bits, hence 2 bytes
  // per row.
  const int64_t row_bits = bits_per_pixel * p.columns;
  // No row is longer than the data itself; clamping keeps a forged
  // /Columns from sizing the row buffers.
  const auto row_bytes = std::min(static_cast<size_t>((row_bits + 7) / 8), data.size());
  if (p.predictor == 2) {
    UndoTiff(data, row_bytes, p);
    return;
  }
  // Predictors 10 to 15 all come here, since each row's own type byte selects the method. Pixels
  // smaller than a byte use a distance of 1; with 0, a byte would be predicted from its own stale
  // slot.
  const auto bpp = static_cast<size_t>(bits_per_pixel >= 8 ? bits_per_pixel / 8 : 1);
  UndoPng(data, row_bytes, bpp);
}

}  // namespace brisven::pdfcore::filter
