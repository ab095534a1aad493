// Numeric tokens: reading them with the repairs real files need, and writing
// reals back without exponent or loss.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brisven::pdfcore::syntax {

struct Number {
  enum class Type { Integer, Real, Invalid };
  Type type = Type::Invalid;
  int64_t integer = 0;
  double real = 0;
  bool overflowed = false;  // an integer too large for 64 bits, held as 0
};

// Reads one numeric token (sign, digits, point, comma, exponent...).
// Optional sign and digits make an integer (0 when it overflows 64 bits).
// Anything else is a real if it parses as a decimal real, a comma standing
// for the point, after these repairs: a leading 0 directly before a sign is
// dropped (0-5), a 0. with only zeros before a sign is read from the sign
// (0.00-5), and a first ".-" reads as "." when nothing else parses (4.-5).
Number ParseNumber(std::string_view token);

// The shortest decimal text that reads back as exactly `v`, never with an
// exponent, always with a point ("612.0", "-0.0", "0.5"). Infinities and
// NaN, which no file can hold, are written as 0.0.
std::string FormatReal(double v);

}  // namespace brisven::pdfcore::syntax
