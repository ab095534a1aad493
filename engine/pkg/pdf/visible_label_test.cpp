/*
 * Checks how a visible label policy becomes a text stamp on a PDF, and how the outcome of stamping
 * becomes a result with warnings and errors. The first tests call the two builders for appearance
 * and page selection directly. The middle ones run the whole operation against a fake stamper, so
 * errors, scaled pages and undrawn characters can be dictated without a PDF. The last group writes
 * a one-page file to a scratch folder and stamps it for real, comparing bytes on disk and looking
 * for leftover temporaries.
 */
#include "engine/pkg/pdf/visible_label.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/base/temporaries_testing.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/testing/scratch_dir.h"
#include "engine/pkg/pdf/operations.h"

namespace brisven::pdf {
namespace {

// The defaults describe a footer on all pages, so a test spells out just the parts it varies. The
// braces fill the policy struct by position: text, placement, pages, range.
policy::VisibleLabel Label(std::string text, std::string placement = "footer",
                           std::string pages = "all", std::string range = "") {
  return {std::move(text), std::move(placement), std::move(pages), std::move(range)};
}

TEST(BuildWatermarkTest, GreyHelveticaAnchoredByPlacement) {
  auto footer = buildWatermark(Label("Secret"));
  ASSERT_TRUE(footer) << footer.error().text();
  EXPECT_EQ(footer->text, "Secret");
  EXPECT_EQ(footer->font, "Helvetica");
  EXPECT_EQ(footer->style.font_size, 12);
  EXPECT_EQ(footer->style.fill_rgb, (std::array<double, 3>{0.5, 0.5, 0.5}));
  EXPECT_EQ(footer->style.stroke_rgb, (std::array<double, 3>{0.5, 0.5, 0.5}));
  EXPECT_EQ(footer->style.render_mode, 0);
  EXPECT_EQ(footer->opacity, 0.75);
  EXPECT_EQ(footer->anchor, pdfcore::StampAnchor::BottomCenter);
  EXPECT_EQ(footer->offset_x, 0);
  EXPECT_EQ(footer->offset_y, 20);

  // The vertical offset changes sign with the anchor: 20 from the bottom centre, -20 from the top
  // centre.
  auto header = buildWatermark(Label("Secret", "header"));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->anchor, pdfcore::StampAnchor::TopCenter);
  EXPECT_EQ(header->offset_y, -20);

  // Placement is matched with case, so "Footer" is refused though "footer" is accepted, and the
  // error quotes the value as given.
  auto other = buildWatermark(Label("Secret", "Footer"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), R"(invalid placement "Footer")");
}

TEST(ParsePageSelectionTest, Table) {
  struct Case {
    std::string pages, range;
    std::vector<std::string> want;
    // Empty means the selection must succeed and equal `want`; otherwise the whole error text must
    // match and `want` is not looked at.
    std::string error;
  };
  // The first two rows pass a range of "2-3" to show that it is ignored unless pages is "range".
  // An empty list is the selection for "all".
  const Case cases[] = {
      {"all", "2-3", {}, ""},
      {"first", "2-3", {"1"}, ""},
      // One expression, exactly as written: not split, not trimmed.
      {"range", " 1,3 ", {" 1,3 "}, ""},
      {"range", "", {}, "page_range required when pages=range"},
      {"All", "", {}, "invalid pages value: All"},
      {"", "", {}, "invalid pages value: "},
  };
  for (const Case& c : cases) {
    auto got = parsePageSelection(c.pages, c.range);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.pages;
      EXPECT_EQ(*got, c.want) << c.pages;
    } else {
      ASSERT_FALSE(got) << c.pages;
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

// A stamp that records its call and answers as told.
struct FakeStamp {
  // When set, each call returns this text as its error and the two lists below go unused.
  std::optional<std::string> fail_with;
  int calls = 0;
  std::vector<int64_t> fitted_pages;
  std::vector<char32_t> undrawn;

  TextStamper Fn() {
    // The lambda holds a pointer to this fake, so the fake must outlive the stamper made from it.
    return [this](const std::string&, std::span<const std::string>,
                  const pdfcore::TextStampSettings&) -> base::Result<pdfcore::TextStampReport> {
      // Counted before the failure check, so a stamp that fails still shows as one call.
      ++calls;
      if (fail_with) return base::Fail(*fail_with);
      return pdfcore::TextStampReport{fitted_pages, undrawn, {}};
    };
  }
};

TEST(ApplyVisibleLabelTest, OutcomesOfTheStamp) {
  struct Case {
    const char* name;
    policy::VisibleLabel label;
    std::optional<std::string> stamp_error;
    bool success;
    // Counts selection expressions, not pages stamped: "all" expects 0, and the single open-ended
    // range "2-" expects 1.
    int pages_processed;
    std::optional<receipt::Error> error;
    std::vector<receipt::Warning> warnings;
    int calls;
  };
  // The empty text row has an invalid placement and an invalid pages value yet succeeds with no
  // call, so empty text must end the operation before either is checked. In the last two rows the
  // fake fails the same way with different text: one becomes E005, while "stamped some pages only"
  // counts as success with W005.
  const Case cases[] = {
      {"empty text", Label("", "nowhere", "nothing"), std::nullopt, true, 0, std::nullopt, {}, 0},
      {"all pages", Label("x"), std::nullopt, true, 0, std::nullopt, {}, 1},
      {"first page", Label("x", "header", "first"), std::nullopt, true, 1, std::nullopt, {}, 1},
      {"range", Label("x", "footer", "range", "2-"), std::nullopt, true, 1, std::nullopt, {}, 1},
      {"bad placement",
       Label("x", "middle"),
       std::nullopt,
       false,
       0,
       receipt::Error{"E005", R"(Failed to build watermark: invalid placement "middle")",
                      std::nullopt},
       {},
       0},
      {"bad pages",
       Label("x", "footer", "range", ""),
       std::nullopt,
       false,
       0,
       receipt::Error{"E005", "Invalid page selection: page_range required when pages=range",
                      receipt::DetailsMap{{"page_range", ""}, {"pages", "range"}}},
       {},
       0},
      {"stamp fails",
       Label("x", "footer", "range", "1,3"),
       R"(invalid integer "1,3")",
       false,
       0,
       receipt::Error{"E005", R"(Watermark application failed: invalid integer "1,3")",
                      std::nullopt},
       {},
       1},
      {"partial stamp",
       Label("x", "footer", "range", "2"),
       "stamped some pages only",
       true,
       1,
       std::nullopt,
       {{"W005", "Label applied to some pages, but not all: stamped some pages only"}},
       1},
  };
  for (const Case& c : cases) {
    FakeStamp fake{c.stamp_error, 0, {}, {}};
    // The fake ignores the path it is handed, so no file of this name has to exist.
    auto [result, err] = applyVisibleLabel("unused.pdf", c.label, fake.Fn());
    EXPECT_EQ(fake.calls, c.calls) << c.name;
    EXPECT_EQ(result.Success, c.success) << c.name;
    EXPECT_EQ(result.PagesProcessed, c.pages_processed) << c.name;
    // Stops the test on a mismatch, since the loop below indexes both lists by the expected size.
    ASSERT_EQ(result.Warnings.size(), c.warnings.size()) << c.name;
    for (size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(result.Warnings[i].Code, c.warnings[i].Code) << c.name;
      EXPECT_EQ(result.Warnings[i].Message, c.warnings[i].Message) << c.name;
    }
    ASSERT_EQ(result.Error.has_value(), c.error.has_value()) << c.name;
    EXPECT_EQ(err.has_value(), c.error.has_value()) << c.name;
    if (c.error) {
      EXPECT_EQ(result.Error->Code, c.error->Code) << c.name;
      EXPECT_EQ(result.Error->Message, c.error->Message) << c.name;
      EXPECT_EQ(result.Error->Details, c.error->Details) << c.name;
      // The pipeline reports the operation's own error text, not the message.
      EXPECT_EQ(c.error->Message,
                c.error->Message.substr(0, c.error->Message.find(": ") + 2) + err->text())
          << c.name;
      // The first ten characters of the message, such as "Failed to " or "Watermark ", belong to
      // the prefix put before the cause, so finding them in the returned error would mean it had
      // been wrapped as well.
      EXPECT_EQ(err->text().find(c.error->Message.substr(0, 10)), std::string::npos) << c.name;
    }
  }
}

TEST(ApplyVisibleLabelTest, ScaledPagesAreNamedInAWarning) {
  // Consecutive pages fold into a range while a lone one stands by itself: 1, 2, 3, 7 reads "1-3,
  // 7".
  FakeStamp fake{std::nullopt, 0, {1, 2, 3, 7}, {}};
  auto [result, err] = applyVisibleLabel("unused.pdf", Label("x"), fake.Fn());
  EXPECT_FALSE(err);
  EXPECT_TRUE(result.Success);
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_EQ(result.Warnings[0].Code, "W010");
  EXPECT_EQ(result.Warnings[0].Message, "Label scaled down to fit the page (pages 1-3, 7)");
}

TEST(ApplyVisibleLabelTest, UndrawnCharactersAreNamedByCodePoint) {
  FakeStamp fake{std::nullopt, 0, {2}, {0xE000, 0x13000, 0x10FFFD}};
  auto [result, err] = applyVisibleLabel("unused.pdf", Label("x"), fake.Fn());
  EXPECT_FALSE(err);
  EXPECT_TRUE(result.Success);
  // Both lists are filled here, which fixes the order: the scaling warning comes before the
  // undrawn characters.
  ASSERT_EQ(result.Warnings.size(), 2u);
  EXPECT_EQ(result.Warnings[0].Code, "W010");
  EXPECT_EQ(result.Warnings[1].Code, "W011");
  EXPECT_EQ(result.Warnings[1].Message,
            "Label characters could not be drawn (U+E000, U+13000, U+10FFFD)");

  // A label of many such characters names the first few and counts the rest.
  std::vector<char32_t> many;
  // Makes 25 characters, U+13000 to U+13018. Twenty are named, ending at U+13013, and the other 5
  // are counted; U+13014 is the twenty-first and must not appear.
  for (char32_t c = 0x13000; c < 0x13000 + 25; ++c) many.push_back(c);
  FakeStamp crowded{std::nullopt, 0, {}, many};
  auto [counted, counted_err] = applyVisibleLabel("unused.pdf", Label("x"), crowded.Fn());
  ASSERT_EQ(counted.Warnings.size(), 1u);
  const std::string& message = counted.Warnings[0].Message;
  EXPECT_NE(message.find("U+13013, and 5 more)"), std::string::npos) << message;
  EXPECT_EQ(message.find("U+13014"), std::string::npos) << message;
}

// The stage on a file of its own.
Outcome<LabelResult> ApplyVisibleLabel(const std::string& path, const policy::VisibleLabel& cfg) {
  // A new document per call holds nothing in memory and does not defer stream data, so the stage
  // starts from the file on disk.
  WorkingDocument working(path);
  // The qualifier picks the stage declared in the enclosing namespace, not this wrapper of the
  // same name.
  return pdf::ApplyVisibleLabel(working, cfg);
}

class ApplyVisibleLabelFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One page, drawn with nothing.
    pdfcore::testing::PdfBuilder b("%PDF-1.4", false);
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    pdf_ = b.CompleteXref("/Root 1 0 R");
    ASSERT_TRUE(base::WriteWholeFile(path_, pdf_, 0600));
  }

  // Must stay declared before `path_`, whose initializer uses it.
  pdfcore::testing::ScratchDir dir_{"labels-test"};
  std::string path_ = dir_ / "work.pdf.tmp";
  // The bytes first written, kept as the baseline for telling whether a stage changed the file.
  std::string pdf_;
};

TEST_F(ApplyVisibleLabelFileTest, MalformedSelectionLeavesTheFileUnchanged) {
  // One file serves every round, which works because each failure must leave it as it was. "1,3"
  // fails here because it reaches the stamp as one expression, not as a list of two pages.
  for (const char* range : {"1,3", "!", "n", "lx", "1 3"}) {
    auto [result, err] = ApplyVisibleLabel(path_, Label("x", "footer", "range", range));
    ASSERT_TRUE(err) << range;
    EXPECT_EQ(result.Error->Code, "E005") << range;
    EXPECT_EQ(*base::ReadWholeFile(path_), pdf_) << range;
    EXPECT_EQ(base::CountTemporariesBeside(path_), 0) << range;
  }
}

TEST_F(ApplyVisibleLabelFileTest, StampsInPlace) {
  auto [result, err] = ApplyVisibleLabel(path_, Label("Page %p of %P"));
  ASSERT_FALSE(err) << err->text();
  EXPECT_TRUE(result.Success);
  const std::string written = *base::ReadWholeFile(path_);
  // The input was built with a 1.4 header, so this also shows that the rewrite raises the version.
  EXPECT_EQ(written.substr(0, 9), "%PDF-1.7\n");
  EXPECT_NE(written, pdf_);
  EXPECT_EQ(base::CountTemporariesBeside(path_), 0);
}

// Labels in scripts Helvetica lacks, drawn by the real stamp: one the
// listed fonts have gives no warning, a character none has gives W011.
TEST_F(ApplyVisibleLabelFileTest, OnlyCharactersNoFontHasAreWarnedAbout) {
  // UTF-8 bytes for a Cyrillic word and two Chinese characters.
  auto [drawn, drawn_err] =
      ApplyVisibleLabel(path_, Label("\xD0\x9A\xD0\xBE\xD0\xBD\xD1\x84 \xE6\x9C\xBA\xE5\xAF\x86"));
  ASSERT_FALSE(drawn_err) << drawn_err->text();
  EXPECT_TRUE(drawn.Warnings.empty());

  // Stamps the file that the first call has already labelled. The two four-byte sequences are
  // U+132F9 and U+10FFFD; a single warning names both and leaves out the Latin letters beside
  // them.
  auto [blank, blank_err] =
      ApplyVisibleLabel(path_, Label("Ankh \xF0\x93\x8B\xB9 \xF4\x8F\xBF\xBD"));
  ASSERT_FALSE(blank_err) << blank_err->text();
  ASSERT_EQ(blank.Warnings.size(), 1u);
  EXPECT_EQ(blank.Warnings[0].Code, "W011");
  EXPECT_EQ(blank.Warnings[0].Message, "Label characters could not be drawn (U+132F9, U+10FFFD)");
}

}  // namespace
}  // namespace brisven::pdf
