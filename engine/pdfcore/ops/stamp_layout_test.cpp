/*
 * Checks stamp layout, scaling, placement and the exact content text against figures worked out by
 * hand. Most layout cases use "Hello" at 12 points, 27.336 wide and 13.872 high, so the expected
 * positions in later tests follow from those two numbers. Content is compared as whole strings, so
 * a change in operator order, spacing or number format fails here even if the page would look the
 * same. Shaped lines with embedded fonts are not exercised.
 */
#include "engine/pdfcore/ops/stamp_layout.h"

#include <gtest/gtest.h>

#include <set>

namespace brisven::pdfcore {
namespace {

TEST(LayoutStampBlockTest, OneLine) {
  StampBlock b = LayoutStampBlock({"Hello"}, 12);
  EXPECT_DOUBLE_EQ(b.width, 27.336);  // (722 + 556 + 222 + 222 + 556) * 12 / 1000
  // The band is 1156 thousandths of the font size: 1156 * 12 / 1000. The baseline below is a whole
  // 3 because the descent is rounded up.
  EXPECT_DOUBLE_EQ(b.height, 13.872);
  ASSERT_EQ(b.lines.size(), 1u);
  EXPECT_DOUBLE_EQ(b.lines[0].x, 0);
  EXPECT_DOUBLE_EQ(b.lines[0].baseline, 3);
}

TEST(LayoutStampBlockTest, LinesStackDownwardEachCentred) {
  StampBlock b = LayoutStampBlock({"A", "Hello", ""}, 12);
  EXPECT_DOUBLE_EQ(b.width, 27.336);
  EXPECT_DOUBLE_EQ(b.height, 3 * 13.872);
  ASSERT_EQ(b.lines.size(), 3u);
  // "A" is 667 thousandths wide, 8.004 at this size, so it starts 9.666 in from the left of the
  // widest line.
  EXPECT_DOUBLE_EQ(b.lines[0].x, (27.336 - 8.004) / 2);
  EXPECT_DOUBLE_EQ(b.lines[0].baseline, 2 * 13.872 + 3);
  EXPECT_DOUBLE_EQ(b.lines[1].x, 0);
  EXPECT_DOUBLE_EQ(b.lines[1].baseline, 13.872 + 3);
  // The last line has no width, so its start falls on the block's middle, and it still takes a
  // full band.
  EXPECT_DOUBLE_EQ(b.lines[2].x, 27.336 / 2);
  EXPECT_DOUBLE_EQ(b.lines[2].baseline, 3);
}

TEST(PlaceStampBlockTest, FooterAndHeaderOnCommonBoxes) {
  const StampBlock one = LayoutStampBlock({"Hello"}, 12);
  struct Case {
    const char* name;
    PageBox box;
    StampAnchor anchor;
    double dy;
    Point want;
  };
  // The crop boxes don't start at the origin, which shows that the box corner is added: 50 + (500
  // - 27.336) / 2 is 286.332, and the footer sits at 60 + 20.
  const Case cases[] = {
      {"A4 footer", {0, 0, 595, 842}, StampAnchor::BottomCenter, 20, {283.832, 20}},
      {"A4 header", {0, 0, 595, 842}, StampAnchor::TopCenter, -20, {283.832, 808.128}},
      {"Letter footer", {0, 0, 612, 792}, StampAnchor::BottomCenter, 20, {292.332, 20}},
      {"Letter header", {0, 0, 612, 792}, StampAnchor::TopCenter, -20, {292.332, 758.128}},
      {"crop footer", {50, 60, 550, 760}, StampAnchor::BottomCenter, 20, {286.332, 80}},
      {"crop header", {50, 60, 550, 760}, StampAnchor::TopCenter, -20, {286.332, 726.128}},
  };
  for (const auto& c : cases) {
    Point p = PlaceStampBlock(one, c.box, c.anchor, 0, c.dy);
    EXPECT_NEAR(p.x, c.want.x, 1e-9) << c.name;
    EXPECT_NEAR(p.y, c.want.y, 1e-9) << c.name;
  }
  // The header's top edge sits 20 points below the top of the box.
  Point header = PlaceStampBlock(one, {0, 0, 595, 842}, StampAnchor::TopCenter, 0, -20);
  EXPECT_DOUBLE_EQ(header.y + one.height, 822);
}

TEST(ScaleStampToPageTest, UserUnitThenFit) {
  struct Case {
    const char* name;
    double block_width, box_width, user_unit;
    StampScale want;
  };
  // With a user unit of 72 the factor starts at 1/72, so 100 points take about 1.39 units. That
  // fits in 90 % of 8.5 but not of 1, where the factor becomes 0.9 / 100.
  const Case cases[] = {
      {"fits", 100, 595, 1, {1, false}},
      {"exactly 90 %", 90, 100, 1, {1, false}},
      {"narrow page", 100, 50, 1, {0.45, true}},
      {"inches", 100, 8.5, 72, {1.0 / 72, false}},
      {"inches, narrow", 100, 1, 72, {0.009, true}},
  };
  for (const Case& c : cases) {
    const StampScale got = ScaleStampToPage(c.block_width, c.box_width, c.user_unit);
    EXPECT_DOUBLE_EQ(got.factor, c.want.factor) << c.name;
    EXPECT_EQ(got.fitted, c.want.fitted) << c.name;
  }
}

TEST(PlaceStampBlockTest, ScaledBlockStaysCentredWithItsOffsetScaled) {
  const StampBlock one = LayoutStampBlock({"Hello"}, 12);
  const PageBox box{10, 0, 30, 40};
  const Point footer = PlaceStampBlock(one, box, StampAnchor::BottomCenter, 0, 20, 0.5);
  // The box runs from 10 to 30, so the scaled block's middle must be at 20. The offset of 20 is
  // halved too, which puts the footer at 10.
  EXPECT_DOUBLE_EQ(footer.x + one.width * 0.5 / 2, 20);
  EXPECT_DOUBLE_EQ(footer.y, 10);
  const Point header = PlaceStampBlock(one, box, StampAnchor::TopCenter, 0, -20, 0.5);
  EXPECT_DOUBLE_EQ(header.y + one.height * 0.5, 30);
  // The scale must also reach the cm operator, or the form would be drawn full size at a position
  // computed for half size.
  EXPECT_NE(PageContentSuffix({1, 2}, "GS0", "Fm0", 0.5).find("q\n0.5 0 0 0.5 1 2 cm\n"),
            std::string::npos);
}

TEST(BuildStampFormTest, ContentAndBox) {
  StampForm f = BuildStampForm(LayoutStampBlock({"A", "(b)"}, 12), StampStyle{});
  // "(b)" is the wider line at 14.664, so "A" is indented by (14.664 - 8.004) / 2 = 3.33, and two
  // bands make 27.744.
  EXPECT_EQ(f.bbox, (std::array<double, 4>{0, 0, 14.664, 27.744}));
  EXPECT_EQ(f.matrix, Matrix{});
  EXPECT_EQ(f.content,
            "BT\n"
            "/F1 12 Tf\n"
            "0.5 0.5 0.5 RG\n"
            "0.5 0.5 0.5 rg\n"
            "0 Tw\n"
            "0 Tr\n"
            "1 0 0 1 3.33 16.872 Tm\n"
            "(A) Tj\n"
            "1 0 0 1 0 3 Tm\n"
            "(\\(b\\)) Tj\n"
            "ET\n");
}

TEST(PdfLiteralStringTest, Escapes) {
  struct Case {
    std::string in, want;
  };
  // Parentheses, backslashes and four control characters gain a backslash, while line feeds, high
  // bytes and NUL stay raw. The NUL strings need explicit lengths because a plain literal would
  // stop at the NUL.
  const Case cases[] = {
      {"", "()"},
      {"a(b)c", R"((a\(b\)c))"},
      {"back\\slash", R"((back\\slash))"},
      {"\b\t\f\r", R"((\b\t\f\r))"},
      {"\n\x80\xff", "(\n\x80\xff)"},
      {std::string("\0", 1), std::string("(\0)", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(PdfLiteralString(c.in), c.want) << c.in;
}

TEST(PageContentTest, WrapsPageAndDrawsStampAsArtifact) {
  EXPECT_EQ(PageContentPrefix(Matrix{}), "q\n");
  EXPECT_EQ(PageContentPrefix(Matrix{0, -1, 1, 0, 0, 595}), "q\n0 -1 1 0 0 595 cm\n");
  // With no scale given it defaults to 1, so the matrix only translates.
  EXPECT_EQ(PageContentSuffix({283.832, 20}, "GS0", "Fm1"),
            "\nQ\n"
            "/Artifact <</Subtype /Watermark /Type /Pagination>> BDC\n"
            "q\n"
            "1 0 0 1 283.832 20 cm\n"
            "/GS0 gs\n"
            "/Fm1 Do\n"
            "Q\n"
            "EMC\n");
}

TEST(PageContentTest, AWholePlacementIsWrittenAsGiven) {
  // A quarter turn can't be expressed as a point and a scale, so this goes through the overload
  // that takes a full matrix.
  EXPECT_EQ(PageContentSuffixPlaced(Matrix{0, 1, -1, 0, 592, 20.5}, "GS1", "Fm0"),
            "\nQ\n"
            "/Artifact <</Subtype /Watermark /Type /Pagination>> BDC\n"
            "q\n"
            "0 1 -1 0 592 20.5 cm\n"
            "/GS1 gs\n"
            "/Fm0 Do\n"
            "Q\n"
            "EMC\n");
}

TEST(MatrixTest, InverseUndoesAndThenComposesInOrder) {
  // The first three are turns of a page; the last has a determinant of 6.5, so its inverse isn't
  // exact and the checks allow a small tolerance.
  const Matrix cases[] = {{0, -1, 1, 0, 0, 612},
                          {-1, 0, 0, -1, 612, 792},
                          {0, 1, -1, 0, 792, 0},
                          {2, 0.5, -1, 3, 7, -4}};
  for (const Matrix& m : cases) {
    const Matrix id = Then(m, Inverse(m));
    EXPECT_NEAR(id.a, 1, 1e-12);
    EXPECT_NEAR(id.b, 0, 1e-12);
    EXPECT_NEAR(id.c, 0, 1e-12);
    EXPECT_NEAR(id.d, 1, 1e-12);
    EXPECT_NEAR(id.e, 0, 1e-12);
    EXPECT_NEAR(id.f, 0, 1e-12);
  }
  // A translation then a quarter turn: the point moves, then turns.
  EXPECT_EQ(Then(Matrix::Translation(10, 0), Matrix{0, 1, -1, 0, 0, 0}),
            (Matrix{0, 1, -1, 0, 0, 10}));
}

TEST(FirstFreeResourceNameTest, TakesTheFirstGap) {
  // The transparent comparator lets contains take a string_view without building a string.
  const std::set<std::string, std::less<>> taken = {"GS0", "GS1", "GS3", "Fm0"};
  auto in = [&](std::string_view n) { return taken.contains(n); };
  // The search stops at the first gap, so the later GS3 plays no part.
  EXPECT_EQ(FirstFreeResourceName("GS", in), "GS2");
  EXPECT_EQ(FirstFreeResourceName("Fm", in), "Fm1");
  EXPECT_EQ(FirstFreeResourceName("X", in), "X0");
}

}  // namespace
}  // namespace brisven::pdfcore
