// Flate compression of a few hundred bytes (a stamp's form, a small
// cross-reference stream) in one block of the fixed Huffman codes
// (RFC 1951, 3.2.6) with greedy matches. zlib builds both code trees for
// every block whatever its size, about fifty thousand instructions, and for
// inputs this small then chooses the fixed codes all the same: this gives
// output within a few bytes of its size for a tenth of the work.
#pragma once

#include <string>
#include <string_view>

namespace brisven::pdfcore::write {

// `data` as a zlib stream. Any size decodes, but matches are looked up in a
// table of a thousand entries: for larger data zlib compresses better.
std::string FixedDeflate(std::string_view data);

}  // namespace brisven::pdfcore::write
