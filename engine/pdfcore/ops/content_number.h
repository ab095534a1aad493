// Numbers as they are written into content streams.
#pragma once

#include <string>

namespace brisven::pdfcore {

// Plain decimal notation, at most five decimals, trailing zeros dropped:
// never an exponent (content syntax has none) and never the process locale's
// decimal comma. NaN and infinities, which no PDF can express, become 0.
std::string FormatContentNumber(double v);

}  // namespace brisven::pdfcore
