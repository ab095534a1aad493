#include "engine/pdfcore/ops/page_rotation.h"

#include <gtest/gtest.h>

#include <limits>

namespace brisven::pdfcore {
namespace {

TEST(NormalizeRotateTest, Table) {
  struct Case {
    int64_t in;
    std::optional<int> want;
  };
  const Case cases[] = {
      {0, 0},
      {90, 90},
      {180, 180},
      {270, 270},
      {360, 0},
      {450, 90},
      {-90, 270},
      {-270, 90},
      {-720, 0},
      {45, std::nullopt},
      {-1, std::nullopt},
      {std::numeric_limits<int64_t>::min(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeRotate(c.in), c.want) << c.in;
}

struct XY {
  double x, y;
  bool operator==(const XY&) const = default;
};

XY Apply(const Matrix& m, XY p) {
  return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// Where the corners of the old box must land for the page to look as it did
// when the reader turned it clockwise: for 90 degrees the old lower-left
// corner is seen at the top left, the old upper-left at the top right.
TEST(UnrotatePageTest, CornersLandWhereTheReaderShowedThem) {
  const PageBox box{10, 20, 110, 220};  // 100 wide, 200 high, offset origin
  const XY ll{10, 20}, ul{10, 220}, ur{110, 220}, lr{110, 20};
  struct Case {
    int degrees;
    PageBox new_box;
    XY ll_to, ul_to, ur_to, lr_to;
  };
  const Case cases[] = {
      {90, {10, 20, 210, 120}, {10, 120}, {210, 120}, {210, 20}, {10, 20}},
      {180, {10, 20, 110, 220}, {110, 220}, {110, 20}, {10, 20}, {10, 220}},
      {270, {10, 20, 210, 120}, {210, 20}, {10, 20}, {10, 120}, {210, 120}},
      {0, {10, 20, 110, 220}, ll, ul, ur, lr},
  };
  for (const auto& c : cases) {
    Unrotation u = UnrotatePage(box, c.degrees);
    EXPECT_EQ(u.box, c.new_box) << c.degrees;
    EXPECT_EQ(Apply(u.content, ll), c.ll_to) << c.degrees;
    EXPECT_EQ(Apply(u.content, ul), c.ul_to) << c.degrees;
    EXPECT_EQ(Apply(u.content, ur), c.ur_to) << c.degrees;
    EXPECT_EQ(Apply(u.content, lr), c.lr_to) << c.degrees;
  }
}

TEST(UnrotatePageTest, A4Turned90BecomesLandscape) {
  Unrotation u = UnrotatePage(PageBox{0, 0, 595, 842}, 90);
  EXPECT_EQ(u.box, (PageBox{0, 0, 842, 595}));
  EXPECT_EQ(u.content, (Matrix{0, -1, 1, 0, 0, 595}));
}

}  // namespace
}  // namespace brisven::pdfcore
