// ASCIIHexDecode: pairs of hexadecimal digits, white space ignored, '>' the
// end of the data.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::pdfcore::filter {

// A last digit without its pair counts as followed by 0. The output never
// grows past `max_out`. A byte that is neither a digit nor white space ends
// the data: what came before it is the result, or an error if nothing did.
base::Result<std::string> AsciiHexDecode(std::string_view data, size_t max_out);

}  // namespace brisven::pdfcore::filter
