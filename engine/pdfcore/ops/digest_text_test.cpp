#include "engine/pdfcore/ops/digest_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisven::pdfcore {
namespace {

// Keeps every block; refuses once `budget` blocks were taken.
class BlockDrain final : public TextDrain {
 public:
  explicit BlockDrain(size_t budget = SIZE_MAX) : budget_(budget) {}
  bool Take(std::string_view block) override {
    if (blocks.size() == budget_) return false;
    blocks.emplace_back(block);
    return true;
  }
  std::string Joined() const {
    std::string all;
    for (const std::string& b : blocks) all += b;
    return all;
  }
  std::vector<std::string> blocks;

 private:
  size_t budget_;
};

TEST(TextOutTest, PiecesArriveInOrderInFewBlocks) {
  // Small pieces past the buffer's end, a piece long enough to go straight
  // through, and small pieces again: the drain sees the same bytes in the
  // same order, in a handful of blocks, and nothing before Flush.
  BlockDrain drain;
  TextOut out(drain);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    out.PutInteger(i);
    out.Put(' ');
    expected += std::to_string(i) + " ";
  }
  const std::string long_piece(100000, 'x');
  out.Put(long_piece);
  expected += long_piece;
  out.Put("tail");
  expected += "tail";
  const size_t before_flush = drain.blocks.size();
  EXPECT_EQ(out.written(), expected.size());
  EXPECT_TRUE(out.Flush());
  EXPECT_EQ(drain.Joined(), expected);
  EXPECT_LT(drain.blocks.size(), 12u);
  EXPECT_EQ(drain.blocks.size(), before_flush + 1);  // "tail" was still held
  EXPECT_EQ(drain.blocks[before_flush - 1], long_piece);
}

TEST(TextOutTest, AFailedBlockDropsEverythingAfterIt) {
  BlockDrain drain(1);
  TextOut out(drain);
  out.Put(std::string(40000, 'a'));  // taken
  EXPECT_FALSE(out.failed());
  out.Put(std::string(40000, 'b'));  // refused
  EXPECT_TRUE(out.failed());
  out.Put("c");
  EXPECT_FALSE(out.Flush());
  ASSERT_EQ(drain.blocks.size(), 1u);
  EXPECT_EQ(drain.blocks[0], std::string(40000, 'a'));
}

TEST(TextOutTest, NumbersInFixedNotation) {
  struct Case {
    double v;
    int decimals;
    std::string_view text;
  } cases[] = {
      {612, 6, "612.000000"},
      {0.5, 2, "0.50"},
      {-0.0, 6, "-0.000000"},
      {0.0078125, 6, "0.007812"},  // a tie: to even
      {1e20, 6, "100000000000000000000.000000"},
  };
  for (const Case& c : cases) {
    BlockDrain drain;
    TextOut out(drain);
    out.PutReal(c.v, c.decimals);
    out.Flush();
    EXPECT_EQ(drain.Joined(), c.text) << c.v;
  }
  // The largest double fills 309 digits before the point, even when the
  // buffer is nearly full.
  BlockDrain drain;
  TextOut out(drain);
  const std::string filler((size_t{32} << 10) - 10, 'f');
  out.Put(filler);
  out.PutReal(-1.7976931348623157e308, 6);
  out.PutInteger(INT64_MIN);
  out.Flush();
  const std::string all = drain.Joined();
  ASSERT_GT(all.size(), filler.size());
  const std::string rest = all.substr(filler.size());
  EXPECT_EQ(rest.substr(0, 5), "-1797");
  EXPECT_EQ(rest.size(), 1 + 309 + 7 + 20);
  EXPECT_EQ(rest.substr(rest.size() - 20), "-9223372036854775808");
}

TEST(WalkObjectsTest, ChecksBeforeTheFirstAndEveryNthAndStopsWhenAsked) {
  std::vector<size_t> checked, stepped;
  size_t count = 3;
  auto st = WalkObjects([&] { return count; },
                        [&]() -> base::Status {
                          checked.push_back(stepped.size());
                          return {};
                        },
                        4,
                        [&](size_t i) {
                          stepped.push_back(i);
                          if (i == 1) count = 10;  // the walk finds more objects as it goes
                          return i < 8;
                        });
  EXPECT_TRUE(st);
  EXPECT_EQ(stepped, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(checked, (std::vector<size_t>{0, 4, 8}));

  int steps = 0;
  auto refused = WalkObjects([] { return size_t{5}; },
                             [&]() -> base::Status {
                               if (steps == 2) return base::Fail("budget");
                               return {};
                             },
                             2, [&](size_t) { return ++steps, true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "budget");
  EXPECT_EQ(steps, 2);
}

}  // namespace
}  // namespace brisven::pdfcore
