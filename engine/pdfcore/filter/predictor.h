// Undoing the PNG and TIFF predictors that /DecodeParms may apply on top
// of Flate.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/error.h"
#include "engine/pdfcore/object.h"

namespace brisven::pdfcore::filter {

struct PredictorParams {
  int64_t predictor = 1;  // 1: none, 2: TIFF, 10 to 15: PNG
  int64_t colors = 1;
  int64_t bits_per_component = 8;
  int64_t columns = 1;
};

// Reads /Predictor, /Colors, /BitsPerComponent and /Columns (absent dict:
// no predictor). Values outside what the format allows are errors.
base::Result<PredictorParams> ReadPredictorParams(const Dict* decode_parms);

// Reverses the predictor on decoded data, in place. A short last row is
// kept as far as it goes.
void Unpredict(const PredictorParams& p, std::string& data);

}  // namespace brisven::pdfcore::filter
