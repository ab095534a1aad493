// The first byte picks an output bound and a /Filter chain; the rest is the
// stream data. Every decoder must stay within its bound, and decoding what
// an encoder of the same format made must give the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdfcore/filter/ascii85.h"
#include "engine/pdfcore/filter/ascii_hex.h"
#include "engine/pdfcore/filter/decode.h"
#include "engine/pdfcore/filter/lzw.h"
#include "engine/pdfcore/filter/run_length.h"
#include "engine/pdfcore/filter/test_encoders.h"
#include "engine/pdfcore/syntax/parser.h"

namespace {

using namespace brisven::pdfcore;

// Round trips cost an encoder each; a prefix of this size finds the same faults.
constexpr size_t kRoundTripBytes = 4096;

constexpr const char* kChains[] = {
    "<</Filter /ASCIIHexDecode>>",
    "<</Filter /A85>>",
    "<</Filter /LZWDecode>>",
    "<</Filter /LZW /DecodeParms <</EarlyChange 0>>>>",
    "<</Filter /RunLengthDecode>>",
    "<</Filter /LZWDecode /DecodeParms <</Predictor 12 /Columns 5>>>>",
    "<</Filter [/ASCIIHexDecode /LZWDecode] /DecodeParms [null <</Predictor 2 /Colors 3>>]>>",
    "<</Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null <</Predictor 15 /Columns 4>>]>>",
    "<</Filter [/RL /AHx /A85 /LZW /Fl /DCTDecode]>>",
};

template <class R>
void CheckBound(const R& result, size_t bound) {
  if (result && result->size() > bound) std::abort();
}

void CheckRoundTrip(std::string_view data) {
  using namespace filter::testing;
  constexpr size_t kEnough = 8 * kRoundTripBytes;
  if (filter::AsciiHexDecode(AsciiHexEncode(data), kEnough) != data) std::abort();
  if (filter::Ascii85Decode(Ascii85Encode(data), kEnough) != data) std::abort();
  if (filter::RunLengthDecode(RunLengthEncode(data), kEnough) != data) std::abort();
  for (bool early : {true, false}) {
    if (filter::LzwDecode(LzwEncode(data, early), early, kEnough) != data) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const size_t bound = (size_t{bytes[0]} + 1) * 64;

  CheckBound(filter::AsciiHexDecode(data, bound), bound);
  CheckBound(filter::Ascii85Decode(data, bound), bound);
  CheckBound(filter::RunLengthDecode(data, bound), bound);
  CheckBound(filter::LzwDecode(data, bytes[0] & 1, bound), bound);

  static const auto* dicts = [] {
    auto* parsed = new std::vector<Dict>;
    for (const char* text : kChains) parsed->push_back(*syntax::ParseDirect(text, 0)->AsDict());
    return parsed;
  }();
  const Dict& dict = (*dicts)[bytes[0] % dicts->size()];
  auto decoded = filter::DecodeStreamData(dict, data, bound);
  if (decoded && decoded->data.size() > bound) std::abort();

  CheckRoundTrip(data.substr(0, kRoundTripBytes));
  return 0;
}
