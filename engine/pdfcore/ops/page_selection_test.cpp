/*
 * Pins the selection grammar and the page-list text as tables of inputs and expected results. The
 * first table covers valid expressions, above all the difference between marking nothing, which
 * selects every page, and marking without selecting, which selects none. The second fixes the
 * error texts, and the rest cover a failing list and the shortening of long page lists.
 */
#include "engine/pdfcore/ops/page_selection.h"

#include <gtest/gtest.h>

#include <limits>

namespace brisven::pdfcore {
namespace {

using Pages = std::vector<int64_t>;

TEST(SelectPagesTest, Expressions) {
  struct Case {
    std::vector<std::string> expressions;
    int64_t page_count;
    Pages want;
  };
  // Two rows worth tracing: "--5" is an open start with the end -5, so Mark sees 1 > -5, returns
  // without a mark and every page is selected. In "-l--9223372036854775808" subtracting the int64
  // minimum from 3 overflows, the end becomes the int64 maximum, and Mark clamps it to page 3.
  const Case cases[] = {
      {{}, 3, {1, 2, 3}},
      {{"1"}, 3, {1}},
      {{"2-4"}, 3, {2, 3}},
      {{"3-"}, 3, {3}},
      {{"-2"}, 3, {1, 2}},
      {{"l"}, 3, {3}},
      {{"2-l-1"}, 3, {2}},
      {{"odd"}, 3, {1, 3}},
      {{"even"}, 3, {2}},
      {{"-l"}, 3, {1, 2, 3}},
      {{"-l-1"}, 3, {1, 2}},
      {{"l-1"}, 3, {2}},
      {{"l-1-"}, 3, {2, 3}},
      {{"2-l"}, 3, {2, 3}},
      {{"2-3-9"}, 3, {2, 3}},  // parts after the second are ignored
      {{"+2"}, 3, {2}},
      // Naming only pages beyond the end marks nothing: every page.
      {{"7"}, 3, {1, 2, 3}},
      {{"4-"}, 3, {1, 2, 3}},
      {{"4-9"}, 3, {1, 2, 3}},
      {{"3-1"}, 3, {1, 2, 3}},
      {{"-l-3"}, 3, {1, 2, 3}},
      {{"l-3"}, 3, {1, 2, 3}},
      {{"l-3-"}, 3, {1, 2, 3}},
      {{"1-l-5"}, 3, {1, 2, 3}},
      {{"even"}, 1, {1}},
      {{"l-1"}, 1, {1}},
      {{"-0"}, 3, {1, 2, 3}},
      // Deselecting, or naming page 0, marks something and stamps nothing.
      {{"!2"}, 3, {}},
      {{"n2"}, 3, {}},
      {{"!-l"}, 3, {}},
      {{"!l"}, 3, {}},
      {{"0"}, 3, {}},
      {{"0-1"}, 3, {1}},
      {{"0-"}, 3, {1, 2, 3}},
      // A later expression overrides an earlier one.
      {{"odd", "!1"}, 3, {3}},
      {{"!2", "2"}, 3, {2}},
      {{"-l", "n2"}, 3, {1, 3}},
      // Signed numbers where the grammar lets them through, without overflow.
      {{"-l--9223372036854775808"}, 3, {1, 2, 3}},
      {{"l--9223372036854775808"}, 3, {}},  // names a page far beyond the end
      {{"l--2-"}, 3, {1, 2, 3}},
      {{"--5"}, 3, {1, 2, 3}},
      {{"9223372036854775807-"}, 3, {1, 2, 3}},
      {{"1-9223372036854775807"}, 3, {1, 2, 3}},
      {{"odd"}, 0, {}},
      {{}, 0, {}},
  };
  for (const auto& c : cases) {
    // Only the first expression is shown, so the row with "odd" and "!1" reports itself as "odd".
    std::string label = c.expressions.empty() ? "<none>" : c.expressions[0];
    auto got = SelectPages(c.expressions, c.page_count);
    // An unexpected error ends the test here, before the result is dereferenced; later rows then
    // do not run.
    ASSERT_TRUE(got) << label << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << label << " on " << c.page_count << " pages";
  }
}

TEST(SelectPagesTest, MalformedExpressionsQuoteTheOffendingPart) {
  struct Case {
    std::string expression, error;
  };
  // The quoted text is what reached the number parser, not always the whole expression: "-3-"
  // loses its leading hyphen and quotes "3-", "2-l-" loses its trailing one and quotes "2-l", and
  // "1-x" fits no range form and is quoted whole.
  const Case cases[] = {
      {"1,3", R"(invalid integer "1,3")"},
      {"1 ", R"(invalid integer "1 ")"},
      {"", R"(invalid integer "")"},
      {"!", R"(page selection "!" negates nothing)"},
      {"n", R"(page selection "n" negates nothing)"},
      {"!even", R"(invalid integer "even")"},
      {"nodd", R"(invalid integer "odd")"},
      {"!!2", R"(invalid integer "!2")"},
      {"all", R"(invalid integer "all")"},
      {"lx", R"(invalid integer "lx")"},
      {"l-", R"(invalid integer "")"},
      {"l-x", R"(invalid integer "x")"},
      {"l-x-", R"(invalid integer "x")"},
      {"-", R"(invalid integer "")"},
      {"-x", R"(invalid integer "x")"},
      {"-l-", R"(invalid integer "")"},
      {"-3-", R"(invalid integer "3-")"},
      {"x-", R"(invalid integer "x")"},
      {"2-l-", R"(invalid integer "2-l")"},
      {"x-3", R"(invalid integer "x")"},
      {"1-x", R"(invalid integer "1-x")"},
      {"x-l", R"(invalid integer "x")"},
      {"2-l-x", R"(invalid integer "x")"},
      {"2-l-1-5", R"(invalid integer "2-l-1-5")"},
      {"99999999999999999999", R"(integer out of range "99999999999999999999")"},
      {"1\xff", R"(invalid integer "1\xff")"},
  };
  for (const auto& c : cases) {
    auto got = SelectPages(std::vector<std::string>{c.expression}, 3);
    ASSERT_FALSE(got) << c.expression;
    EXPECT_EQ(got.error().text(), c.error) << c.expression;
  }
}

// The valid "1" is applied first, yet its mark must not surface as a result.
TEST(SelectPagesTest, OneMalformedExpressionFailsTheSelection) {
  auto got = SelectPages(std::vector<std::string>{"1", "x"}, 3);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), R"(invalid integer "x")");
}

TEST(CompactPageListTest, RangesThenACount) {
  std::vector<int64_t> alternate;
  // Gives 25 single-page ranges: 20 are listed, up to page 39, and 41, 43, 45, 47 and 49 become
  // the count of 5. The expected text therefore depends on limits::kMaxListedPageRanges.
  for (int64_t p = 1; p <= 50; p += 2) alternate.push_back(p);
  struct Case {
    std::vector<int64_t> pages;
    std::string want;
  };
  const Case cases[] = {
      {{}, ""},
      {{4}, "4"},
      {{1, 2, 3, 5, 9, 10, 11, 12}, "1-3, 5, 9-12"},
      {alternate,
       "1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, and 5 more "
       "pages"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompactPageList(c.pages), c.want);
}

}  // namespace
}  // namespace brisven::pdfcore
