/*
 * Compares whole messages from DamageRepairedMessage for hand-filled Repairs values, including the
 * case with no repair, which must give nullopt. The rows cover singular and plural wording and the
 * cut-off in the list of object numbers.
 */
#include "engine/pkg/pdf/damage_warning.h"

#include <gtest/gtest.h>

#include <numeric>

namespace brisven::pdf {
namespace {

TEST(DamageRepairedMessageTest, SaysWhatWasRepaired) {
  // Three more than the limit, numbered 10 to 32. The message names 10 to 29 and counts 30, 31 and
  // 32 as "3 more". The expected text spells these out, so it must change along with
  // kMaxNamedObjects.
  std::vector<uint32_t> many(kMaxNamedObjects + 3);
  std::iota(many.begin(), many.end(), 10);
  struct Case {
    size_t dropped;
    size_t listed;
    std::vector<uint32_t> rebuilt_from;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {0, 0, {}, std::nullopt},
      {1466,
       2060,
       {},
       "Input was damaged and repaired: 1466 of 2060 pages could not be read and were left out"},
      {1, 1, {}, "Input was damaged and repaired: 1 of 1 page could not be read and was left out"},
      {0,
       0,
       {5},
       "Input was damaged and repaired: the page tree was lost and was rebuilt from 1 page object "
       "(object 5)"},
      {0,
       0,
       {4, 7, 9},
       "Input was damaged and repaired: the page tree was lost and was rebuilt from 3 page objects "
       "(objects 4, 7, 9)"},
      {0, 0, many,
       "Input was damaged and repaired: the page tree was lost and was rebuilt from 23 page "
       "objects "
       "(objects 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29 "
       "and 3 more)"},
  };
  for (const Case& c : cases) {
    // A new Repairs for each row keeps one row's damage out of the next.
    pdfcore::Repairs repairs;
    repairs.dropped_page_entries = c.dropped;
    repairs.listed_page_entries = c.listed;
    repairs.page_tree_rebuilt_from = c.rebuilt_from;
    EXPECT_EQ(DamageRepairedMessage(repairs), c.message);
  }
  // Sets this flag alone, with no pages dropped and no objects listed, so the flag by itself must
  // be enough to produce a message.
  pdfcore::Repairs left_lost;
  left_lost.page_tree_left_lost = true;
  EXPECT_EQ(DamageRepairedMessage(left_lost),
            "Input was damaged and repaired: the page tree was lost and was not rebuilt, because "
            "the cross-reference data had to be rebuilt by scanning a file with incremental "
            "updates, which cannot tell the pages an update removed");
}

}  // namespace
}  // namespace brisven::pdf
