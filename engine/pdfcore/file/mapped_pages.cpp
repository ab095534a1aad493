#include "engine/pdfcore/file/mapped_pages.h"

#include <sys/mman.h>

namespace brisven::pdfcore {

MappedPages::MappedPages(std::string_view mapping) {
  if (mapping.size() >= kMinMappingBytes) mapping_ = mapping;
}

void MappedPages::Release() {
  moves_ = 0;
  if (mapping_.empty()) return;
  // Advice only: should the kernel refuse it, the pages simply stay.
  ::madvise(const_cast<char*>(mapping_.data()), mapping_.size(), MADV_DONTNEED);
}

}  // namespace brisven::pdfcore
