// Dates as the document-information dictionary holds them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/clock.h"

namespace brisven::pdfcore::write {

// "D:YYYYMMDDHHmmSS+HH'mm'": the local civil time of `t` at
// `offset_seconds` east of UTC, then the offset (+00'00' for UTC; seconds
// of an offset are dropped).
std::string PdfDate(base::TimePoint t, int64_t offset_seconds);

// The same, read from `clock` at its current instant.
std::string PdfDateNow(const base::Clock& clock);

}  // namespace brisven::pdfcore::write
