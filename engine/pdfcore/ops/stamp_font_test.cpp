/*
 * Tests font choice, display order, shaping, subsetting and embedding, first through the separate
 * functions and then by stamping a whole file. StampFontTest shapes lines with the default font
 * list, so its tests need those font files on the host. StampFontFileTest writes a two-page PDF,
 * stamps it, reopens the output and follows its objects to the embedded fonts. The checks with
 * pdftotext and qpdf run only where those tools are installed.
 */
#include <gtest/gtest.h>
#include <hb.h>

#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/base/temporaries_testing.h"
#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/ops/stamp_file.h"
#include "engine/pdfcore/ops/stamp_font_embed.h"
#include "engine/pdfcore/ops/stamp_font_shaping.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/testing/command.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/testing/scratch_dir.h"
#include "engine/pdfcore/validate/validate.h"

namespace brisven::pdfcore {
namespace {

using testing::BuildPdf;
using testing::Command;
using testing::ScratchDir;
using testing::StreamBody;

// Positions in DefaultStampFontFiles, which must change together with that list.
constexpr size_t kDejaVu = 0, kMicroHei = 1;

// Joins the text in glyph order, which is display order, so a right-to-left word comes out
// reversed.
std::u32string Texts(const ShapedLine& line) {
  std::u32string s;
  for (const ShapedGlyph& g : line.glyphs) s += g.text;
  return s;
}

class StampFontTest : public ::testing::Test {
 protected:
  // Uses EXPECT because a function that returns a value cannot use ASSERT. After a failure the
  // test goes on with an empty line.
  ShapedLine Shape(std::string_view utf8) {
    auto line = ShapeStampLine(utf8, fonts_);
    EXPECT_TRUE(line) << line.error().text();
    return line ? *line : ShapedLine();
  }
  // The glyph the font's character map gives before any shaping, or 0 when there is none. Tests
  // compare it with a shaped glyph to see whether shaping substituted another form.
  uint32_t Nominal(size_t font, char32_t c) {
    hb_codepoint_t gid = 0;
    hb_font_get_nominal_glyph((*fonts_.Get(font))->font, c, &gid);
    return gid;
  }
  StampFonts fonts_{DefaultStampFontFiles()};
};

TEST_F(StampFontTest, EachCharacterTakesTheFirstFontThatHasIt) {
  struct Case {
    char32_t c;
    std::optional<size_t> font;
  };
  const Case cases[] = {
      {U'A', kDejaVu},
      {U'\u041A', kDejaVu},  // Cyrillic
      {U'\u03A3', kDejaVu},
      {U'\u0633', kDejaVu},  // Greek, Arabic
      {U'\u0301', kDejaVu},  // combining acute
      {U'\u673A', kMicroHei},
      {U'\u5BC6', kMicroHei},
      {U'\u3042', kMicroHei},         // CJK, kana
      {U'\U00013000', std::nullopt},  // Egyptian hieroglyph: nobody
      {U'\uE000', std::nullopt},      // private use
  };
  for (const Case& c : cases) {
    // Names the character in a failure message, since the loop body is the same for each case.
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    auto got = fonts_.FirstCovering(c.c);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.font);
  }
}

TEST_F(StampFontTest, ArabicJoinsAndRunsRightToLeft) {
  // "sirri", secret: seen joins reh, which never joins what follows, so
  // seen is initial, reh final and yeh isolated; the last character is
  // drawn leftmost.
  const ShapedLine line = Shape("\xD8\xB3\xD8\xB1\xD9\x8A");
  ASSERT_EQ(line.glyphs.size(), 3u);
  EXPECT_EQ(line.glyphs[0].text, U"\u064A");
  EXPECT_EQ(line.glyphs[1].text, U"\u0631");
  EXPECT_EQ(line.glyphs[2].text, U"\u0633");
  // An isolated letter keeps its nominal glyph, while the two joined letters below must have been
  // replaced by other forms.
  EXPECT_EQ(line.glyphs[0].gid, Nominal(kDejaVu, U'\u064A'));
  EXPECT_NE(line.glyphs[1].gid, Nominal(kDejaVu, U'\u0631'));
  EXPECT_NE(line.glyphs[2].gid, Nominal(kDejaVu, U'\u0633'));
  EXPECT_TRUE(line.undrawn.empty());
}

// In the line ending in 7, the paragraph is left to right at level 0, the Arabic word and the
// space after it are at level 1 and the digit is at level 2. Reversing the runs at level 1 and
// above puts the digit first, then the space, then the word from its last letter to its first.
TEST_F(StampFontTest, MixedLineKeepsEachRunInItsDirection) {
  const ShapedLine line = Shape("Top \xD8\xB3\xD8\xB1\xD9\x8A secret");
  // Left to right: "Top ", the Arabic word reversed, " secret".
  EXPECT_EQ(Texts(line), U"Top \u064A\u0631\u0633 secret");
  // drawn keeps the order the text was typed in; only the glyphs are in display order.
  EXPECT_EQ(line.drawn, U"Top \u0633\u0631\u064A secret");
  // A number after Arabic belongs to it and goes to its left.
  EXPECT_EQ(Texts(Shape("Top \xD8\xB3\xD8\xB1\xD9\x8A 7")), U"Top 7 \u064A\u0631\u0633");
  EXPECT_EQ(line.glyphs[0].gid, Nominal(kDejaVu, U'T'));
}

TEST_F(StampFontTest, CombiningMarkSitsOnItsBase) {
  // q has no precomposed form with an acute: the mark is its own glyph,
  // takes no room and is moved onto the q.
  const ShapedLine line = Shape("q\xCC\x81x");
  ASSERT_EQ(line.glyphs.size(), 3u);
  EXPECT_EQ(line.glyphs[0].text, U"q");
  // The shaper is asked for character-level clusters, so a mark that stays a separate glyph also
  // keeps its own text.
  EXPECT_EQ(line.glyphs[1].text, U"\u0301");
  EXPECT_EQ(line.glyphs[1].advance, 0);
  // Fonts can place a mark either by an offset or by a zero-width glyph that overhangs the base,
  // so both pass.
  EXPECT_TRUE(line.glyphs[1].x_offset != 0 || line.glyphs[1].y_offset != 0 ||
              line.glyphs[1].width == 0);
  // e with an acute is drawn as the font's own e-acute.
  const ShapedLine composed = Shape("e\xCC\x81");
  // Composing merges the two characters into one cluster, so the single glyph carries the text of
  // both and extraction gives back what was typed.
  ASSERT_EQ(composed.glyphs.size(), 1u);
  EXPECT_EQ(composed.glyphs[0].gid, Nominal(kDejaVu, U'\u00E9'));
  EXPECT_EQ(composed.glyphs[0].text, U"e\u0301");
}

TEST_F(StampFontTest, CharactersNoFontHasBecomeBlanksAndAreListed) {
  // The literal is split because B is a hex digit and would otherwise be read as part of the
  // escape before it.
  const ShapedLine line = Shape(
      "A\xF0\x93\x80\x80"
      "B\xFF\xEE\x80\x80");
  // The byte FF is not valid UTF-8 and is listed as U+FFFD; the three bytes after it decode to
  // U+E000. The list follows the order of the text.
  EXPECT_EQ(line.undrawn, (std::vector<char32_t>{0x13000, 0xFFFD, 0xE000}));
  // Each undrawn character becomes one space, so the line keeps five characters: A, blank, B,
  // blank, blank.
  EXPECT_EQ(line.drawn, U"A B  ");
  ASSERT_EQ(line.glyphs.size(), 5u);
  EXPECT_EQ(line.glyphs[1].gid, Nominal(kDejaVu, U' '));
  EXPECT_GT(line.glyphs[1].advance, 0);
}

TEST_F(StampFontTest, InvisibleCharactersAreNeverReported) {
  // The Arabic letter mark and a variation selector: neither font has them,
  // and they take no room.
  const ShapedLine plain = Shape("abc");
  const ShapedLine line = Shape(
      "a\xD8\x9C"
      "bc\xF3\xA0\x84\x80");
  EXPECT_TRUE(line.undrawn.empty());
  // Total advances are compared, not glyph counts, because a hidden character may remain as a
  // glyph of no width.
  double width = 0, plain_width = 0;
  for (const ShapedGlyph& g : line.glyphs) width += g.advance;
  for (const ShapedGlyph& g : plain.glyphs) plain_width += g.advance;
  EXPECT_DOUBLE_EQ(width, plain_width);
}

TEST_F(StampFontTest, CjkWidthsAreTheFontsOwn) {
  const ShapedLine line = Shape("\xE6\x9C\xBA\xE5\xAF\x86");  // 机密
  ASSERT_EQ(line.glyphs.size(), 2u);
  for (const ShapedGlyph& g : line.glyphs) {
    EXPECT_EQ(g.font, kMicroHei);
    // An advance equal to the glyph's own width means that shaping added no kerning here.
    EXPECT_DOUBLE_EQ(g.advance, g.width);
    EXPECT_GT(g.width, 0.8);  // ideographs are about an em wide
  }
  const StampBlock block = LayoutShapedStampBlock({line}, 12);
  // Glyph advances are fractions of an em, so the width in the block is their sum times the size,
  // 12.
  EXPECT_DOUBLE_EQ(block.width, (line.glyphs[0].advance + line.glyphs[1].advance) * 12);
  EXPECT_DOUBLE_EQ(block.height, 13.872);
  EXPECT_DOUBLE_EQ(block.lines[0].baseline, 3);
}

// Builds the block by hand with made-up glyph ids and round offsets, so the expected content
// depends on no font file.
TEST_F(StampFontTest, FormPlacesGlyphsByTheirShapedAdvances) {
  StampBlock block;
  block.embedded = true;
  block.width = 30;
  block.height = 13.872;
  StampLine line;
  line.x = 1;
  line.baseline = 3;
  // A kerned pair, then a mark raised over the V.
  line.glyphs = {{0, 36, 0.6, 0, 0, 0.684, U"A"},
                 {0, 57, 0.684, 0, 0, 0.684, U"V"},
                 {0, 600, 0, -0.3, 0.25, 0, U"\u0301"}};
  block.lines.push_back(line);
  const std::string content = BuildStampForm(block, StampStyle{}).content;
  // The A is 0.684 wide but advances 0.6, so TJ moves back by 84 thousandths before the V. The
  // mark starts at 1 + (0.6 + 0.684 - 0.3) * 12 = 12.808 and is raised to 3 + 0.25 * 12 = 6, which
  // needs a new text matrix. Glyph ids 36, 57 and 600 appear as 0024, 0039 and 0258.
  EXPECT_EQ(content,
            "BT\n0.5 0.5 0.5 RG\n0.5 0.5 0.5 rg\n0 Tw\n0 Tr\n"
            "/F1 12 Tf\n1 0 0 1 1 3 Tm\n[<0024> 84 <0039>] TJ\n"
            "1 0 0 1 12.808 6 Tm\n[<0258>] TJ\nET\n");
}

// Five glyphs go in but the block counts four, because glyph 0 has no text. The others cover a
// plain character, a glyph that stands for two characters and one that needs a surrogate pair.
TEST(StampFontEmbedTest, ToUnicodeMapsEachGlyphToItsText) {
  const GlyphTexts glyphs = {
      {0, U""}, {3, U"A"}, {0x1F, U"\u0633"}, {40, U"e\u0301"}, {41, U"\U0001D400"}};
  const std::string cmap = ToUnicodeCMap(glyphs);
  EXPECT_NE(cmap.find("4 beginbfchar\n<0003> <0041>\n<001F> <0633>\n<0028> <00650301>\n"
                      "<0029> <D835DC00>\nendbfchar\n"),
            std::string::npos)
      << cmap;
  EXPECT_NE(cmap.find("<0000> <FFFF>"), std::string::npos);
  const std::string tag = SubsetTag(glyphs);
  EXPECT_EQ(tag.size(), 6u);
  // Equal glyph sets must give equal tags, or the same stamp would not produce the same bytes
  // twice.
  EXPECT_EQ(tag, SubsetTag(glyphs));
  EXPECT_NE(tag, SubsetTag({{0, U""}, {3, U"A"}}));
}

TEST_F(StampFontTest, SubsetHoldsOnlyTheGlyphsUsedAtTheirIds) {
  const uint32_t a = Nominal(kDejaVu, U'\u0416'), b = Nominal(kDejaVu, U'\u03A9');
  const uint32_t unused = Nominal(kDejaVu, U'Z');
  auto program = SubsetFontProgram(**fonts_.Get(kDejaVu), {{0, U""}, {a, U"Ж"}, {b, U"Ω"}});
  ASSERT_TRUE(program) << program.error().text();
  // Far below the size of the full font, so this fails if the unused outlines are kept.
  EXPECT_LT(program->size(), 20000u);
  // READONLY mode makes the blob point at the program's bytes without copying them, so program
  // must outlive the blob, face and font.
  hb_blob_t* blob = hb_blob_create(program->data(), static_cast<unsigned>(program->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_glyph_extents_t e{};
  // Looks the glyph up by its id in the full font; a renumbered subset would fail here or give an
  // empty box.
  EXPECT_TRUE(hb_font_get_glyph_extents(font, a, &e));
  EXPECT_NE(e.width, 0);
  EXPECT_TRUE(hb_font_get_glyph_extents(font, b, &e));
  EXPECT_NE(e.width, 0);
  hb_glyph_extents_t none{};
  // The return value is not checked, because an unused glyph may be reported as missing or as
  // empty. Either way the width stays zero.
  hb_font_get_glyph_extents(font, unused, &none);
  EXPECT_EQ(none.width, 0);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

// Through the whole operation.
class StampFontFileTest : public ::testing::Test {
 protected:
  // Both pages share content stream 5, so the input pages differ in nothing but their object
  // numbers.
  std::string TwoPages() {
    return BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R >>",
         StreamBody("", "0 g 10 10 5 5 re f")},
        "/Root 1 0 R");
  }
  // Writes the input afresh on each call, so a test can stamp more than once. The fixed clock and
  // the seeded random source keep the output repeatable.
  base::Result<TextStampReport> Stamp(const std::string& text,
                                      std::vector<StampFontFile> fonts = DefaultStampFontFiles()) {
    EXPECT_TRUE(base::WriteWholeFile(in_, TwoPages(), 0644));
    TextStampSettings s;
    s.text = text;
    s.opacity = 0.75;
    s.offset_y = 20;
    s.embedded_fonts = std::move(fonts);
    base::SeededRandom random(1);
    return StampTextFile(in_, out_, {}, s, DefaultWriteConfig(), clock_, random);
  }
  // Follows the page's Resources to its XObject entry Fm0, the stamp form, and returns the Font
  // dictionary of that form's own Resources. The result refers into doc, which must stay alive
  // while it is used.
  const Object& FormFonts(Document& doc, size_t page) {
    auto pages = CollectPages(doc);
    const Dict& p = *doc.Get((*pages)[page]).AsDict();
    const Dict& res = *doc.Resolve(p.Get("Resources")).AsDict();
    const Object& form = doc.Resolve(doc.Resolve(res.Get("XObject")).AsDict()->Get("Fm0"));
    return doc.Resolve(form.AsStream()->dict.Get("Resources")).AsDict()->Get("Font");
  }

  base::FixedClock clock_{base::FromCivilUtc(2026, 3, 1, 14, 5, 6), 0};
  ScratchDir dir_{"stamp-font"};
  // Both paths are built from dir_, so dir_ must stay declared before them.
  std::string in_ = dir_ / "in.pdf", out_ = dir_ / "out.pdf";
};

TEST_F(StampFontFileTest, CyrillicAndCjkShareTheirFontsAcrossPages) {
  // "Page %p" varies, so each page has its own form; the fonts are shared.
  const std::string label =
      "\xD0\x9A\xD0\xBE\xD0\xBD\xD1\x84\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x86\xD0\xB8\xD0\xB0"
      "\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xBE %p \xE6\x9C\xBA\xE5\xAF\x86";
  auto report = Stamp(label);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_TRUE(report->undrawn.empty());
  auto doc = OpenDocument(out_);
  ASSERT_TRUE(doc) << doc.error().text();
  const Dict& first = *(*doc)->Resolve(FormFonts(**doc, 0)).AsDict();
  const Dict& second = *(*doc)->Resolve(FormFonts(**doc, 1)).AsDict();
  // The entries are compared without resolving them, so equal text means that both forms name the
  // same font object, not just similar ones.
  EXPECT_EQ(syntax::ToPdf(first.Get("F1")), syntax::ToPdf(second.Get("F1")));
  EXPECT_EQ(syntax::ToPdf(first.Get("F2")), syntax::ToPdf(second.Get("F2")));
  for (const char* name : {"F1", "F2"}) {
    SCOPED_TRACE(name);
    const Dict& type0 = *(*doc)->Resolve(first.Get(name)).AsDict();
    EXPECT_EQ(syntax::ToPdf(type0.Get("Subtype")), "/Type0");
    EXPECT_EQ(syntax::ToPdf(type0.Get("Encoding")), "/Identity-H");
    EXPECT_NE(type0.Get("ToUnicode").AsRef(), std::nullopt);
    const Dict& cid =
        *(*doc)->Resolve((*doc)->Resolve(type0.Get("DescendantFonts")).AsArray()->at(0)).AsDict();
    EXPECT_EQ(syntax::ToPdf(cid.Get("Subtype")), "/CIDFontType2");
    EXPECT_EQ(syntax::ToPdf(cid.Get("CIDToGIDMap")), "/Identity");
    EXPECT_NE((*doc)->Resolve(cid.Get("W")).AsArray(), nullptr);
    const Dict& descriptor = *(*doc)->Resolve(cid.Get("FontDescriptor")).AsDict();
    const Object& file = (*doc)->Resolve(descriptor.Get("FontFile2"));
    ASSERT_EQ(file.kind(), Kind::Stream);
    // In the serialized name the slash is at 0 and the six tag letters at 1 to 6, which puts the
    // plus sign at 7.
    EXPECT_EQ(syntax::ToPdf(descriptor.Get("FontName")).find('+'), 7u);  // "/ABCDEF+"
  }
  if (Command("pdftotext -v").status == 0) {
    // Reads page 2, where %p must have become 2. The content holds glyph ids, so the words come
    // back only if the ToUnicode map is right.
    auto text = Command("pdftotext -f 2 -l 2 " + out_ + " -");
    EXPECT_NE(text.out.find(
                  "\xD0\x9A\xD0\xBE\xD0\xBD\xD1\x84\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x86\xD0\xB8"
                  "\xD0\xB0\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xBE 2 \xE6\x9C\xBA\xE5\xAF\x86"),
              std::string::npos)
        << text.out;
  }
  if (Command("qpdf --version").status == 0) {
    auto check = Command("qpdf --check " + out_);
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

TEST_F(StampFontFileTest, CharactersNoFontHasAreReportedOnce) {
  auto report = Stamp("\xF0\x93\x80\x80 \xCE\xA3 %p \xEE\x80\x80 \xF0\x93\x80\x80");
  ASSERT_TRUE(report) << report.error().text();
  // The hieroglyph occurs twice in the label and the label is on two pages, yet each character is
  // listed once, in ascending order and not in the order typed.
  EXPECT_EQ(report->undrawn, (std::vector<char32_t>{0xE000, 0x13000}));
}

TEST_F(StampFontFileTest, AMissingFontFailsAndLeavesNoOutput) {
  // Sigma is not in the standard Helvetica, so this label has to open the font list.
  auto report = Stamp("\xCE\xA3", {{dir_ / "absent.ttf", 0}});
  ASSERT_FALSE(report);
  // The message must name the file, so that a user can tell which font is missing.
  EXPECT_NE(report.error().text().find("absent.ttf"), std::string::npos);
  EXPECT_FALSE(base::ReadWholeFile(out_));
  // A label Helvetica draws never reads the list.
  EXPECT_TRUE(Stamp("Plain", {{dir_ / "absent.ttf", 0}}));
}

}  // namespace
}  // namespace brisven::pdfcore
