/*
 * Prints a double with five fixed decimals and trims what carries no value; the object form parses
 * that printed text back, so both forms agree.
 */
#include "engine/pdfcore/ops/content_number.h"

#include <charconv>
#include <cmath>

namespace brisven::pdfcore {

std::string FormatContentNumber(double v) {
  if (!std::isfinite(v)) return "0";
  // Fixed notation of the largest double needs 309 digits before the point.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
  if (ec != std::errc()) return "0";
  std::string s(buf, end);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

Object ContentNumberObject(double v) {
  const std::string s = FormatContentNumber(v);
  // Fifteen characters, sign included, always fit int64_t; 1e20 prints as 21 digits and so becomes
  // a real.
  if (s.size() <= 15 && s.find('.') == std::string::npos) {
    int64_t i = 0;
    std::from_chars(s.data(), s.data() + s.size(), i);
    return Object::Integer(i);
  }
  double r = 0;
  std::from_chars(s.data(), s.data() + s.size(), r);
  return Object::Real(r);
}

}  // namespace brisven::pdfcore
