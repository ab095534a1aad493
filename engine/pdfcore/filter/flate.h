// Flate (zlib) decoding with a hard output bound.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/pdfcore/filter/bounded_output.h"

namespace brisven::pdfcore::filter {

// Inflates zlib data (raw deflate data is accepted too). The output never
// grows past `max_out`: the decoder stops with an error before it would.
// Data that ends early or turns corrupt after some output yields what was
// decoded; corrupt data with no output at all is an error.
base::Result<std::string> FlateDecode(std::string_view data, size_t max_out);

}  // namespace brisven::pdfcore::filter
