/*
 * Formats an instant as a PDF date string: local civil time, then the offset from UTC.
 */
#include "engine/pdfcore/write/pdf_date.h"

#include <cstdio>

namespace brisven::pdfcore::write {

std::string PdfDate(base::TimePoint t, int64_t offset_seconds) {
  const base::CivilTime c = base::ToCivil(t, offset_seconds);
  const char sign = offset_seconds < 0 ? '-' : '+';
  // The sign is kept apart and the magnitude divided: -12,600 seconds give 210 minutes, printed as
  // -03'30'.
  const int64_t minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04lld%02d%02d%02d%02d%02d%c%02lld'%02lld'",
                static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second, sign,
                static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
  return buf;
}

std::string PdfDateNow(const base::Clock& clock) {
  // One reading serves both calls, so the offset belongs to the printed instant.
  const base::TimePoint t = clock.Now();
  return PdfDate(t, clock.LocalOffsetSeconds(t));
}

}  // namespace brisven::pdfcore::write
