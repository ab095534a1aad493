// Which pages a text stamp lands on. Users write page-selection expressions
// into their policies, so this grammar is a public interface: a change here
// silently moves stamps on documents already in circulation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace brisven::pdfcore {

// The integer parser of page-selection expressions: an optional sign and
// decimal digits within int64. Its error text quotes the offending part and
// becomes the stamp's error text.
base::Result<int64_t> ParsePageNumber(std::string_view part);

// Page marks built up by the expressions of one selection, in order; a later
// expression overrides an earlier one for the pages it names.
class PageMarks {
 public:
  // `page_count` is the number of pages the document really has (never a
  // count read unchecked from the file): the marks take a byte per page.
  explicit PageMarks(int64_t page_count);

  // Applies one expression ("even", "odd", "!3", "2-l-1", ...). On error the
  // marks may be partly applied; the selection as a whole is then unusable.
  base::Status Apply(std::string_view expression);

  // The pages to stamp, ascending: every page when nothing was marked at all,
  // else exactly the pages 1..page_count marked selected.
  std::vector<int64_t> Selected() const;

 private:
  void Mark(int64_t first, int64_t last, bool selected);

  int64_t page_count_;
  std::vector<int8_t>
      state_;  // index = page number 0..page_count: -1 deselected, 0 unmarked, 1 selected
  bool any_mark_ = false;
};

// The pages selected by `expressions` in a document of `page_count` pages.
// An empty list selects every page.
base::Result<std::vector<int64_t>> SelectPages(std::span<const std::string> expressions,
                                               int64_t page_count);

// Ascending page numbers as ranges for a message: "1-3, 5, 9-12". After
// limits::kMaxListedPageRanges ranges the remaining pages are counted
// instead ("..., and 40 more pages").
std::string CompactPageList(std::span<const int64_t> pages);

}  // namespace brisven::pdfcore
