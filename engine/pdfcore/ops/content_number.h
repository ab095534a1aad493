// Numbers as they are written into content streams.
#pragma once

#include <string>

#include "engine/pdfcore/object.h"

namespace brisven::pdfcore {

// Plain decimal notation, at most five decimals, trailing zeros dropped:
// never an exponent (content syntax has none) and never the process locale's
// decimal comma. NaN and infinities, which no PDF can express, become 0.
std::string FormatContentNumber(double v);

// The same number as an object in a dictionary or array that sits beside
// such content (a form's /BBox, a page box): an integer when it prints as
// one, else a real of the printed value.
Object ContentNumberObject(double v);

}  // namespace brisven::pdfcore
