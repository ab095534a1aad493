#include "engine/pdfcore/ops/helvetica_metrics.h"

namespace brisven::pdfcore {

double HelveticaTextWidth(std::string_view win_ansi, double font_size) {
  // Summing in whole font units keeps the result exact until the one scaling.
  int64_t units = 0;
  for (char c : win_ansi) units += kHelveticaWinAnsiWidths[static_cast<uint8_t>(c)];
  return static_cast<double>(units) * font_size / 1000.0;
}

}  // namespace brisven::pdfcore
