// Letting go of the pages behind bytes the writer has finished with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brisven::pdfcore::write {

// Stream data of the input stays in its read-only mapping; the writer reads
// it once to copy or encrypt it (and the optimiser once to compare it).
// Each read leaves pages of the mapping resident, so a pass over a large
// file would grow the process to the file's size. A releaser watches the
// span of the mapping that was read since it last let go, and once that
// span passes a mebibyte it drops the mapping's pages
// (base::ReleaseMapping). Data on the heap is never touched.
class PageReleaser {
 public:
  // The bytes of `data` have been read and are not needed again soon.
  void Consumed(std::string_view data);

 private:
  static constexpr uintptr_t kSpan = uintptr_t{1} << 20;
  uintptr_t low_ = UINTPTR_MAX;
  uintptr_t high_ = 0;
};

}  // namespace brisven::pdfcore::write
