/*
 * Splits the input into page expressions, tries each one as a single page number, then selects
 * with the whole list against several document sizes and aborts on a selection that breaks the
 * order or range.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdfcore/ops/page_selection.h"

// Input: expressions separated by newlines. Every selection must name only
// pages of the document, ascending and without repeats.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brisven::pdfcore;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> expressions;
  size_t start = 0;
  // The <= keeps the empty piece after a final newline: "1\n" gives "1" and "", and empty input
  // gives one empty expression.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    expressions.emplace_back(text.substr(start, end - start));
    (void)ParsePageNumber(expressions.back());
    start = end + 1;
  }
  for (int64_t pages : {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{1000}}) {
    auto selected = SelectPages(expressions, pages);
    if (!selected) continue;
    // Pages count from 1, so starting at 0 also rejects page 0 and negatives. With zero pages, any
    // selected page aborts.
    int64_t last = 0;
    for (int64_t page : *selected) {
      if (page <= last || page > pages) std::abort();
      last = page;
    }
  }
  return 0;
}
