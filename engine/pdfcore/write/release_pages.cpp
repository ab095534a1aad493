/*
 * Widens one address range over successive reads and calls base::ReleaseMapping once it spans
 * kSpan.
 */
#include "engine/pdfcore/write/release_pages.h"

#include <algorithm>

#include "engine/base/file.h"

namespace brisven::pdfcore::write {

void PageReleaser::Consumed(std::string_view data) {
  if (data.empty()) return;
  const auto begin = reinterpret_cast<uintptr_t>(data.data());
  low_ = std::min(low_, begin);
  high_ = std::max(high_, begin + data.size());
  if (high_ - low_ < kSpan) return;
  base::ReleaseMapping(data);
  // Back to an inverted range, so the next read sets both bounds.
  low_ = UINTPTR_MAX;
  high_ = 0;
}

}  // namespace brisven::pdfcore::write
