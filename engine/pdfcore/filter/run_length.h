// RunLengthDecode: a length byte 0 to 127 copies the next 1 to 128 bytes,
// 129 to 255 repeats the next byte 128 to 2 times, 128 ends the data.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::pdfcore::filter {

// The output never grows past `max_out`. A run cut short by the end of the
// data gives what it has.
base::Result<std::string> RunLengthDecode(std::string_view data, size_t max_out);

}  // namespace brisven::pdfcore::filter
