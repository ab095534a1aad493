/*
 * Turns page-selection expressions into an ascending list of page numbers, and page lists back
 * into short text for messages. SelectPages feeds the expressions in order to one PageMarks; Apply
 * tries the grammar's forms in a fixed order, the plain number last, and records ranges through
 * Mark, and Selected reads the marks out at the end. The first malformed expression ends the
 * selection with its error, so partly applied marks are not read out.
 */
#include "engine/pdfcore/ops/page_selection.h"

#include <algorithm>
#include <limits>

#include "engine/base/text.h"
#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {
namespace {

// page_count - k without overflow; page_count is never negative, so only a
// very negative k can overflow, and then the result lies far beyond any page.
int64_t PagesFromEnd(int64_t page_count, int64_t k) {
  int64_t r = 0;
  if (__builtin_sub_overflow(page_count, k, &r)) return std::numeric_limits<int64_t>::max();
  return r;
}

// Yields one part more than there are hyphens, empty ones included, so a string with a hyphen has
// at least parts[0] and parts[1]. The parts are views into the caller's buffer.
std::vector<std::string_view> SplitAtHyphens(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t dash = s.find('-');
    parts.push_back(s.substr(0, dash));
    if (dash == std::string_view::npos) return parts;
    s.remove_prefix(dash + 1);
  }
}

}  // namespace

base::Result<int64_t> ParsePageNumber(std::string_view part) {
  if (std::optional<int64_t> v = base::ParseDecimalInt64(part)) return *v;
  // The parse has already failed, so an optional sign followed only by digits means the value does
  // not fit int64, which gets its own message.
  std::string_view digits = part;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  bool well_formed = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
  if (well_formed) return base::Fail("integer out of range " + base::QuoteForMessage(part));
  return base::Fail("invalid integer " + base::QuoteForMessage(part));
}

// A negative count is taken as 0. The extra element is page 0, so that a page number is its own
// index.
PageMarks::PageMarks(int64_t page_count)
    : page_count_(std::max<int64_t>(page_count, 0)),
      state_(static_cast<size_t>(page_count_) + 1, 0) {}

// Numbers outside 0..page_count can be named and still count as a mark,
// which decides between "every page" and "the marked pages"; they have no
// state of their own because such a page is never stamped.
void PageMarks::Mark(int64_t first, int64_t last, bool selected) {
  if (first > last) return;
  // Set before clamping: "l--2" on 3 pages names page 5, which has no state, and so selects
  // nothing instead of every page.
  any_mark_ = true;
  int64_t lo = std::max<int64_t>(first, 0);
  int64_t hi = std::min(last, page_count_);
  for (int64_t p = lo; p <= hi; ++p) state_[static_cast<size_t>(p)] = selected ? 1 : -1;
}

base::Status PageMarks::Apply(std::string_view e) {
  const int64_t n = page_count_;
  // Compared before a negation is stripped, so "!even" ends up in the number parser and fails.
  if (e == "even" || e == "odd") {
    for (int64_t p = e == "even" ? 2 : 1; p <= n; p += 2) Mark(p, p, true);
    return {};
  }

  bool selected = true;
  if (!e.empty() && (e[0] == '!' || e[0] == 'n')) {
    if (e.size() == 1)
      return base::Fail("page selection " + base::QuoteForMessage(e) + " negates nothing");
    selected = false;
    e.remove_prefix(1);
  }

  // The "-l" forms must precede the general "-" prefix, which would hand the "l" to the number
  // parser.
  if (e == "-l") {
    Mark(1, n, selected);
    return {};
  }
  if (e.starts_with("-l-")) {
    auto k = ParsePageNumber(e.substr(3));
    if (!k) return std::unexpected(k.error());
    Mark(1, PagesFromEnd(n, *k), selected);
    return {};
  }
  if (e.starts_with("-")) {
    auto k = ParsePageNumber(e.substr(1));
    if (!k) return std::unexpected(k.error());
    Mark(1, std::min(*k, n), selected);
    return {};
  }
  // An expression starting with "l" is left to the "l-" branch, where "l-1-" means from the last
  // page but one to the end.
  if (!e.empty() && e.front() != 'l' && e.back() == '-') {
    auto k = ParsePageNumber(e.substr(0, e.size() - 1));
    if (!k) return std::unexpected(k.error());
    Mark(*k, n, selected);
    return {};
  }
  if (e == "l") {
    Mark(n, n, selected);
    return {};
  }
  if (e.starts_with("l-")) {
    std::string_view rest = e.substr(2);
    const bool to_end = rest.ends_with("-");
    if (to_end) rest.remove_suffix(1);
    auto k = ParsePageNumber(rest);
    if (!k) return std::unexpected(k.error());
    int64_t from = PagesFromEnd(n, *k);
    // On 3 pages "l-1" is page 2, while "l-3" comes to 0 and leaves no mark, unlike a plain "0".
    if (from >= 1) Mark(from, to_end ? n : from, selected);
    return {};
  }
  if (e.find('-') != std::string_view::npos) {
    std::vector<std::string_view> parts = SplitAtHyphens(e);
    // A numeric second part wins, and later parts are ignored. If neither form fits, control falls
    // through and the whole expression is quoted as an invalid integer.
    if (auto b = ParsePageNumber(parts[1])) {
      auto a = ParsePageNumber(parts[0]);
      if (!a) return std::unexpected(a.error());
      if (*a <= n && *b >= *a) Mark(*a, std::min(*b, n), selected);
      return {};
    }
    if (parts[1] == "l" && parts.size() <= 3) {
      auto a = ParsePageNumber(parts[0]);
      if (!a) return std::unexpected(a.error());
      int64_t last = n;
      if (parts.size() == 3) {
        auto k = ParsePageNumber(parts[2]);
        if (!k) return std::unexpected(k.error());
        last = PagesFromEnd(n, *k);
      }
      if (*a <= n && last >= *a) Mark(*a, last, selected);
      return {};
    }
  }
  auto k = ParsePageNumber(e);
  if (!k) return std::unexpected(k.error());
  if (*k <= n) Mark(*k, *k, selected);
  return {};
}

std::vector<int64_t> PageMarks::Selected() const {
  std::vector<int64_t> pages;
  for (int64_t p = 1; p <= page_count_; ++p) {
    if (!any_mark_ || state_[static_cast<size_t>(p)] > 0) pages.push_back(p);
  }
  return pages;
}

base::Result<std::vector<int64_t>> SelectPages(std::span<const std::string> expressions,
                                               int64_t page_count) {
  PageMarks marks(page_count);
  for (const std::string& e : expressions) {
    if (auto st = marks.Apply(e); !st) return std::unexpected(st.error());
  }
  return marks.Selected();
}

std::string CompactPageList(std::span<const int64_t> pages) {
  std::string out;
  size_t ranges = 0;
  for (size_t i = 0; i < pages.size();) {
    size_t end = i;
    while (end + 1 < pages.size() && pages[end + 1] == pages[end] + 1) ++end;
    // Tested only when another range is waiting, so a list with exactly the maximum number of
    // ranges gets no trailing count. The count is of pages, not ranges.
    if (ranges == limits::kMaxListedPageRanges) {
      const size_t rest = pages.size() - i;
      out += ", and " + std::to_string(rest) + (rest == 1 ? " more page" : " more pages");
      break;
    }
    if (ranges > 0) out += ", ";
    out += std::to_string(pages[i]);
    if (end > i) out += "-" + std::to_string(pages[end]);
    ++ranges;
    i = end + 1;
  }
  return out;
}

}  // namespace brisven::pdfcore
