/*
 * Checks the date strings of one instant under several offsets and of a fixed clock, so the
 * machine's own time zone plays no part.
 */
#include "engine/pdfcore/write/pdf_date.h"

#include <gtest/gtest.h>

namespace brisven::pdfcore::write {
namespace {

TEST(PdfDateTest, LocalTimeThenOffset) {
  // The large fraction must be cut, not rounded: the seconds stay 06.
  const base::TimePoint t = base::FromCivilUtc(2026, 3, 1, 14, 5, 6, 999'000'000);
  struct Case {
    int64_t offset;
    const char* want;
  } cases[] = {
      {0, "D:20260301140506+00'00'"},
      {2 * 3600, "D:20260301160506+02'00'"},
      {5 * 3600 + 1800, "D:20260301193506+05'30'"},
      {-(3 * 3600 + 1800), "D:20260301103506-03'30'"},
      {-15 * 3600, "D:20260228230506-15'00'"},  // the local date is the day before
      {11 * 3600, "D:20260302010506+11'00'"},   // and the day after
  };
  for (const Case& c : cases) EXPECT_EQ(PdfDate(t, c.offset), c.want) << c.offset;
}

TEST(PdfDateTest, ReadsTheGivenClock) {
  // One hour east carries the last second of 1999 into the next year.
  base::FixedClock clock(base::FromCivilUtc(1999, 12, 31, 23, 59, 59), 3600);
  EXPECT_EQ(PdfDateNow(clock), "D:20000101005959+01'00'");
}

}  // namespace
}  // namespace brisven::pdfcore::write
