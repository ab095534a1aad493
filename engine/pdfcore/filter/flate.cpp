/*
 * Runs zlib's inflate in 64 KiB steps into a bounded output, first expecting a zlib header and
 * then, if that yields nothing but corruption, as raw deflate. The private outcome adds running
 * out of memory to the shared endings, and FinishDecoding settles the rest.
 */
#include "engine/pdfcore/filter/flate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace brisven::pdfcore::filter {
namespace {

enum class Outcome { Done, Corrupt, TooLarge, NoMemory };

// One pass of inflate with the given window bits (15: zlib, -15: raw). Input
// that ends before the end marker counts as done.
Outcome Inflate(std::string_view data, int window_bits, BoundedOutput& out) {
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return Outcome::NoMemory;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  size_t in_left = data.size();
  Outcome outcome = Outcome::Done;
  char chunk[1 << 16];
  for (;;) {
    // avail_in is a uInt, so input longer than UINT_MAX is handed over in pieces.
    if (zs.avail_in == 0 && in_left > 0) {
      zs.avail_in = static_cast<uInt>(std::min<size_t>(in_left, UINT_MAX));
      in_left -= zs.avail_in;
    }
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t produced = sizeof chunk - zs.avail_out;
    // Output is stored before rc is examined, because inflate can deliver good bytes in the same
    // call that reports an error, such as a wrong checksum at the end.
    if (!out.Append(std::string_view(chunk, produced))) {
      outcome = Outcome::TooLarge;
      break;
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
      outcome = Outcome::Corrupt;
      break;
    }
    if (rc == Z_MEM_ERROR) {
      outcome = Outcome::NoMemory;
      break;
    }
    if (rc == Z_BUF_ERROR || (produced == 0 && zs.avail_in == 0 && in_left == 0)) {
      break;  // input ended before the end marker
    }
  }
  inflateEnd(&zs);
  return outcome;
}

}  // namespace

base::Result<std::string> FlateDecode(std::string_view data, size_t max_out) {
  BoundedOutput out(max_out);
  Outcome outcome = Inflate(data, 15, out);
  // Data without a zlib header normally fails before its first byte. Once there is output, the
  // damage lies further in, and a raw pass would throw away what was recovered.
  if (outcome == Outcome::Corrupt && out.empty()) {
    out = BoundedOutput(max_out);
    outcome = Inflate(data, -15, out);
  }
  switch (outcome) {
    case Outcome::Done:
      return FinishDecoding("flate", Ending::Done, std::move(out));
    case Outcome::Corrupt:
      return FinishDecoding("flate", Ending::Corrupt, std::move(out));
    case Outcome::TooLarge:
      return FinishDecoding("flate", Ending::TooLarge, std::move(out));
    case Outcome::NoMemory:
      return base::Fail("flate: out of memory");
  }
  return base::Fail("flate: out of memory");
}

}  // namespace brisven::pdfcore::filter
