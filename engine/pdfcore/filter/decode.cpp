#include "engine/pdfcore/filter/decode.h"

#include "engine/pdfcore/filter/flate.h"
#include "engine/pdfcore/filter/predictor.h"
#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore::filter {
namespace {

struct Chain {
  std::vector<std::string> names;
  std::vector<Object> parms;
};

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
    if (name != "FlateDecode" && name != "Fl") break;
    auto params = ReadPredictorParams(chain->parms[i].AsDict());
    if (!params) return base::Fail(params.error());
    auto inflated = FlateDecode(copied ? std::string_view(out.data) : data, max_out);
    if (!inflated) return base::Fail(inflated.error());
    Unpredict(*params, *inflated);
    out.data = std::move(*inflated);
    copied = true;
  }
  if (!copied) out.data.assign(data);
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
    return base::Fail("unsupported filter /" + decoded->remaining.front());
  }
  if (decoded->data.size() > max_out) {
    return base::Fail(base::Error::Carrying(
        "stream data exceeds " + std::to_string(max_out) + " bytes", OutputLimitExceeded{}));
  }
  return std::move(decoded->data);
}

}  // namespace brisven::pdfcore::filter
