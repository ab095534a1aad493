/*
 * Tracks the lowest and highest address consumed since the last drop and gives up the whole
 * mapping's pages once that range spans a mebibyte.
 */
#include "engine/base/resident_pages.h"

#include <sys/mman.h>

#include <algorithm>

namespace brisven::base {

void ResidentPages::Consumed(std::string_view data) {
  if (data.empty() || mapping_.empty()) return;
  const auto begin = reinterpret_cast<uintptr_t>(data.data());
  const auto start = reinterpret_cast<uintptr_t>(mapping_.data());
  if (begin < start || begin + data.size() > start + mapping_.size()) return;
  // Gaps count too: short pieces at offsets 0 and 1 MiB are enough to reach the span.
  low_ = std::min(low_, begin);
  high_ = std::max(high_, begin + data.size());
  if (high_ - low_ < kConsumedSpan) return;
  Release();
}

void ResidentPages::Release() {
  moves_ = 0;
  low_ = UINTPTR_MAX;
  high_ = 0;
  if (mapping_.empty()) return;
  // Advice only: should the kernel refuse it, the pages simply stay.
  ::madvise(const_cast<char*>(mapping_.data()), mapping_.size(), MADV_DONTNEED);
}

}  // namespace brisven::base
