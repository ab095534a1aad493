// Decoding a stream's data through its /Filter chain. FlateDecode and
// LZWDecode (each with its predictors), ASCIIHexDecode, ASCII85Decode and
// RunLengthDecode are decoded, also under their short names; decoding stops
// at the first other filter (an image filter, or a name this reader does not
// know), which is passed through untouched together with the rest of the
// chain.
#pragma once

#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/pdfcore/object.h"

namespace brisven::pdfcore::filter {

struct Decoded {
  std::string data;
  // The filters still applied to `data`, in order, with their parameters
  // (absent when none). Empty when the data is fully decoded.
  std::vector<std::string> remaining;
  std::vector<Object> remaining_parms;
};

// `max_out` bounds every step's output. Errors: a /Filter or /DecodeParms
// that is not a name / dictionary (or arrays of them), a chain longer than
// the limit, bad predictor or /EarlyChange parameters, data a decoder can
// make nothing of, an output past `max_out`.
base::Result<Decoded> DecodeStreamData(const Dict& stream_dict, std::string_view data,
                                       size_t max_out);

// Decodes fully or fails: for the structural streams the reader itself
// needs (cross-reference and object streams). A filter it does not decode
// gives an error naming it as unsupported.
base::Result<std::string> DecodeFully(const Dict& stream_dict, std::string_view data,
                                      size_t max_out);

}  // namespace brisven::pdfcore::filter
