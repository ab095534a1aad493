// The resident pages of one read-only file mapping, dropped once a pass over
// the file has moved past them.
//
// Every page of a mapping that is read stays in the process's resident set
// (on current kernels whole page-cache folios around it, often hundreds of
// kilobytes), so one pass over a large file would leave the process as large
// as the file. The mapping's contents never change: a page dropped and read
// again comes back from the page cache. Only the mapping given is ever
// dropped, never the heap (whose pages the kernel would hand back as zeros).
//
// The owner of the mapping (the document) makes one and lends it to the
// passes that read the file once: the rebuild scan says where it reads, and
// the writer says which bytes it has copied. Random access (objects read in
// the order references lead to them) never drops pages: whatever it read it
// is likely to read again, and each drop would make every later visit fault
// the page back in. Those pages are clean page cache, which the kernel
// reclaims under pressure, not the heap that the memory budget counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brisven::base {

class ResidentPages {
 public:
  // Nothing is ever dropped.
  ResidentPages() = default;
  // `mapping` is a whole read-only file mapping (page-aligned start) that
  // outlives this object.
  explicit ResidentPages(std::string_view mapping)
      : mapping_(mapping), scan_drops_(mapping.size() >= kMinScanMappingBytes) {}

  // A sequential pass is about to read at `offset`; once it has moved across
  // several regions since the last drop, the pages are dropped. Mappings
  // under 8 MiB are not worth the calls.
  void Reading(size_t offset) {
    if (!scan_drops_) return;
    const size_t region = offset >> kRegionShift;
    if (region == region_) return;
    region_ = region;
    if (++moves_ > kMovesBeforeRelease) Release();
  }

  // `data` has been read and is not needed again soon. Once the span of the
  // mapping read since the last drop passes a mebibyte, the pages are
  // dropped. Bytes outside the mapping (the heap) are not counted.
  void Consumed(std::string_view data);

  // Drops every resident page of the mapping now.
  void Release();

 private:
  static constexpr size_t kRegionShift = 18;  // 256 KiB regions
  static constexpr int kMovesBeforeRelease = 4;
  static constexpr size_t kMinScanMappingBytes = size_t{8} << 20;
  static constexpr uintptr_t kConsumedSpan = uintptr_t{1} << 20;

  std::string_view mapping_;
  bool scan_drops_ = false;
  size_t region_ = static_cast<size_t>(-1);
  int moves_ = 0;
  uintptr_t low_ = UINTPTR_MAX;
  uintptr_t high_ = 0;
};

}  // namespace brisven::base
