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

}  // namespace brisven::pdfcore
