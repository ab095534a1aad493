// ASCII85Decode: groups of five characters '!' to 'u' for four bytes, 'z'
// for four zero bytes, white space ignored, "~>" the end of the data.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::pdfcore::filter {

// A last group of two to four characters gives one byte fewer than it has
// characters. The output never grows past `max_out`. A stray character, a
// 'z' inside a group, a group worth more than four bytes or a last group of
// one character ends the data: what came before is the result, or an error
// if nothing did.
base::Result<std::string> Ascii85Decode(std::string_view data, size_t max_out);

}  // namespace brisven::pdfcore::filter
