/*
 * Walks a stream's filter chain in the order the dictionary lists it. ReadChain turns the two
 * dictionary entries into parallel lists, DecodeStreamData passes each stage's output to the next
 * through DecodeStage, and the first name MethodOf cannot map ends the walk. The bound applies to
 * each stage separately, so a large intermediate result fails even if a later stage would shrink
 * it. DecodeFully builds on the same walk and turns leftover filters into an error.
 */
#include "engine/pdfcore/filter/decode.h"

#include <optional>
#include <utility>

#include "engine/pdfcore/filter/ascii85.h"
#include "engine/pdfcore/filter/ascii_hex.h"
#include "engine/pdfcore/filter/flate.h"
#include "engine/pdfcore/filter/lzw.h"
#include "engine/pdfcore/filter/predictor.h"
#include "engine/pdfcore/filter/run_length.h"
#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/unsupported.h"

namespace brisven::pdfcore::filter {
namespace {

enum class Method { Flate, Lzw, AsciiHex, Ascii85, RunLength };

// The filters decoded here, under their full names and the short names
// inline images use, which some writers put in stream dictionaries too.
// Image filters are not among them: their data is the image itself.
std::optional<Method> MethodOf(std::string_view name) {
  static constexpr std::pair<std::string_view, Method> kNames[] = {
      {"FlateDecode", Method::Flate},
      {"Fl", Method::Flate},
      {"LZWDecode", Method::Lzw},
      {"LZW", Method::Lzw},
      {"ASCIIHexDecode", Method::AsciiHex},
      {"AHx", Method::AsciiHex},
      {"ASCII85Decode", Method::Ascii85},
      {"A85", Method::Ascii85},
      {"RunLengthDecode", Method::RunLength},
      {"RL", Method::RunLength},
  };
  for (const auto& [known, method] : kNames) {
    if (name == known) return method;
  }
  return std::nullopt;
}

// One stage of the chain. Predictors belong to Flate and LZW only.
base::Result<std::string> DecodeStage(Method method, std::string_view data, const Object& parms,
                                      size_t max_out) {
  switch (method) {
    case Method::AsciiHex:
      return AsciiHexDecode(data, max_out);
    case Method::Ascii85:
      return Ascii85Decode(data, max_out);
    case Method::RunLength:
      return RunLengthDecode(data, max_out);
    case Method::Flate:
    case Method::Lzw:
      break;
  }
  // Parameters are read before any decoding, so bad ones fail without the cost of inflating the
  // data.
  auto params = ReadPredictorParams(parms.AsDict());
  if (!params) return base::Fail(params.error());
  base::Result<std::string> out;
  if (method == Method::Flate) {
    out = FlateDecode(data, max_out);
  } else {
    auto early_change = ReadEarlyChange(parms.AsDict());
    if (!early_change) return base::Fail(early_change.error());
    out = LzwDecode(data, *early_change, max_out);
  }
  // Undoing a predictor never lengthens the data: PNG rows lose their type byte and TIFF rows keep
  // their size. The stage's bound therefore still holds without a second check.
  if (out) Unpredict(*params, *out);
  return out;
}

struct Chain {
  std::vector<std::string> names;
  std::vector<Object> parms;
};

// Keeps names and parms the same length, which DecodeStreamData relies on when it indexes both
// with one counter. No /Filter gives an empty chain, not an error.
base::Result<Chain> ReadChain(const Dict& dict) {
  Chain chain;
  const Object& filter = dict.Get("Filter");
  const Object& parms = dict.Get("DecodeParms");
  if (filter.is_absent()) return chain;
  if (filter.kind() == Kind::Name) {
    chain.names.emplace_back(filter.bytes());
    chain.parms.push_back(parms.kind() == Kind::Array && !parms.AsArray()->empty()
                              ? parms.AsArray()->front()
                              : parms);
  } else if (const Array* list = filter.AsArray()) {
    if (list->size() > limits::kMaxFilterChain) {
      return base::Fail("filter chain longer than " + std::to_string(limits::kMaxFilterChain));
    }
    const Array* parm_list = parms.AsArray();
    for (size_t i = 0; i < list->size(); ++i) {
      if ((*list)[i].kind() != Kind::Name) return base::Fail("/Filter entry is not a name");
      chain.names.emplace_back((*list)[i].bytes());
      if (parm_list) {
        // A parameter array shorter than the filter list is accepted; the filters past its end get
        // a default Object.
        chain.parms.push_back(i < parm_list->size() ? (*parm_list)[i] : Object());
      } else {
        // A lone dictionary beside a one-filter array is a common slip.
        chain.parms.push_back(i == 0 ? parms : Object());
      }
    }
  } else {
    return base::Fail("/Filter is neither a name nor an array");
  }
  return chain;
}

}  // namespace

base::Result<Decoded> DecodeStreamData(const Dict& stream_dict, std::string_view data,
                                       size_t max_out) {
  auto chain = ReadChain(stream_dict);
  if (!chain) return base::Fail(chain.error());
  Decoded out;
  bool copied = false;
  size_t i = 0;
  for (; i < chain->names.size(); ++i) {
    const std::string& name = chain->names[i];
    if (name == "Crypt") continue;  // decryption is the reader's, done before decoding
    const std::optional<Method> method = MethodOf(name);
    if (!method) break;
    // The view into out.data stays valid during the call because the stage builds its own string,
    // which replaces out.data only afterwards.
    auto stage =
        DecodeStage(*method, copied ? std::string_view(out.data) : data, chain->parms[i], max_out);
    if (!stage) return base::Fail(stage.error());
    out.data = std::move(*stage);
    copied = true;
  }
  // The flag is needed because a stage may rightly decode to nothing; testing out.data for
  // emptiness would then bring the encoded input back.
  if (!copied) out.data.assign(data);
  // Here i is still at the filter that stopped the walk. For [/AHx /DCTDecode] it is 1, so
  // DCTDecode alone is left over. A Crypt entry after that point is listed too, not skipped.
  for (; i < chain->names.size(); ++i) {
    out.remaining.push_back(chain->names[i]);
    out.remaining_parms.push_back(chain->parms[i]);
  }
  return out;
}

base::Result<std::string> DecodeFully(const Dict& stream_dict, std::string_view data,
                                      size_t max_out) {
  auto decoded = DecodeStreamData(stream_dict, data, max_out);
  if (!decoded) return base::Fail(decoded.error());
  if (!decoded->remaining.empty()) {
    return FailUnsupported("filter /" + decoded->remaining.front());
  }
  // Matters when no stage ran: unfiltered data is copied without regard to max_out, whereas
  // decoded data has already been held to it.
  if (decoded->data.size() > max_out) {
    return base::Fail(base::Error::Carrying(
        "stream data exceeds " + std::to_string(max_out) + " bytes", OutputLimitExceeded{}));
  }
  return std::move(decoded->data);
}

}  // namespace brisven::pdfcore::filter
