// The resident pages of a read-only file mapping that a sequential pass has
// moved past.
//
// Every page of a mapping that is read stays in the process's resident set
// (on current kernels whole page-cache folios around it, often hundreds of
// kilobytes), so one pass over a large file leaves the process as large as
// the file. A pass that reads the file once from start to end (the rebuild
// scan) says where it reads; once it has moved across several regions since
// the last release, the kernel is asked to drop the mapping's pages. Random
// access (objects read in the order references lead to them) never drops
// pages: whatever it read it is likely to read again, and each drop would
// make every later visit fault the page back in. Those pages are clean page
// cache, which the kernel reclaims under pressure, not the heap that the
// memory budget counts. Bytes on the heap are never released.
#pragma once

#include <cstddef>
#include <string_view>

namespace brisven::pdfcore {

class MappedPages {
 public:
  // Nothing is ever released.
  MappedPages() = default;
  // `mapping` is a whole read-only file mapping (page-aligned start).
  explicit MappedPages(std::string_view mapping);

  // The reader is about to read at `offset`.
  void Reading(size_t offset) {
    const size_t region = offset >> kRegionShift;
    if (region == region_) return;
    region_ = region;
    if (++moves_ > kMovesBeforeRelease) Release();
  }
  // Drops every resident page of the mapping now.
  void Release();

 private:
  static constexpr size_t kRegionShift = 18;  // 256 KiB regions
  static constexpr int kMovesBeforeRelease = 4;
  // Smaller files are not worth the calls.
  static constexpr size_t kMinMappingBytes = size_t{8} << 20;

  std::string_view mapping_;
  size_t region_ = static_cast<size_t>(-1);
  int moves_ = 0;
};

}  // namespace brisven::pdfcore
