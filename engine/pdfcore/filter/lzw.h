// LZWDecode: variable-width codes of 9 to 12 bits, high bit first; 256
// clears the table, 257 ends the data, new entries start at 258.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/pdfcore/object.h"

namespace brisven::pdfcore::filter {

// /EarlyChange of the filter's /DecodeParms: 1 (the default) widens the
// codes one code early, 0 when the table needs it. Other values are errors.
base::Result<bool> ReadEarlyChange(const Dict* decode_parms);

// The output never grows past `max_out`. A code the table does not hold
// yet ends the data: what came before is the result, or an error if
// nothing did. Data that ends without the end code gives what it has.
base::Result<std::string> LzwDecode(std::string_view data, bool early_change, size_t max_out);

}  // namespace brisven::pdfcore::filter
