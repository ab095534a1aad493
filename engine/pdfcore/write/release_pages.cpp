#include "engine/pdfcore/write/release_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace brisven::pdfcore::write {

void ReleasePages(std::string_view data) {
  constexpr size_t kWorthIt = size_t{256} << 10;
  if (data.size() < kWorthIt) return;
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Only whole pages inside the range: the partial pages at its ends may
  // hold bytes somebody still needs soon.
  const auto begin = reinterpret_cast<uintptr_t>(data.data());
  const uintptr_t first = (begin + page - 1) & ~(page - 1);
  const uintptr_t last = (begin + data.size()) & ~(page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_PAGEOUT);
}

}  // namespace brisven::pdfcore::write
