/*
 * Checks the width table at chosen codes and the summing of widths over a string, so a wrong table
 * entry or a change in scaling shows up here.
 */
#include "engine/pdfcore/ops/helvetica_metrics.h"

#include <gtest/gtest.h>

namespace brisven::pdfcore {
namespace {

// Widths from the published Helvetica metrics.
TEST(HelveticaMetricsTest, KnownWidths) {
  struct Case {
    uint8_t code;
    int width;
  };
  const Case
      cases[] =
          {
              {' ', 278},  {'A', 667},  {'i', 222},  {'W', 944},  {'@', 1015},
              {'\'', 191}, {'0', 556},  {0xE9, 556}, {0x80, 556}, {0x95, 350},
              {0xA0, 278}, {0xAD, 333}, {0x81, 350},  // unused codes show the bullet
              {0x0A, 0},
          };
  for (const auto& c : cases) EXPECT_EQ(kHelveticaWinAnsiWidths[c.code], c.width) << int(c.code);
}

TEST(HelveticaMetricsTest, TextWidthScalesWithSize) {
  // H 722, e 556, twice l 222 and o 556 make 2278 units; 2278 * 12 / 1000 is 27.336.
  EXPECT_DOUBLE_EQ(HelveticaTextWidth("Hello", 12), 27.336);
  EXPECT_DOUBLE_EQ(HelveticaTextWidth("Hello", 1000), 2278);
  EXPECT_DOUBLE_EQ(HelveticaTextWidth("", 12), 0);
}

}  // namespace
}  // namespace brisven::pdfcore
