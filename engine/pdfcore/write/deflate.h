// Flate compression for the streams the writer makes itself (object
// streams, cross-reference streams).
#pragma once

#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::pdfcore::write {

// zlib format: at zlib's default level, or for a few hundred bytes in the
// fixed codes (fixed_deflate.h).
base::Result<std::string> Deflate(std::string_view data);

}  // namespace brisven::pdfcore::write
