/*
 * Checks the carrying code by building small PDFs in memory, running it and comparing serialized
 * objects with expected text. The fixture's Load makes a two-page document, turns page 3 and runs
 * CarryPage, CarryDestinations and CarryStructureBoxes in that order; the tests then read objects
 * back by number. UncarriedPageData only inspects a page, so its test builds its own documents
 * without the fixture. Most expected numbers follow from the 90 degree mapping of a Letter page,
 * and one table repeats the geometry at 180 and 270 degrees.
 */
#include "engine/pdfcore/ops/upright_page_objects.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/ops/page_rotation.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/testing/pdf_builder.h"

namespace brisven::pdfcore {
namespace {

using testing::BuildPdf;

// Drops the space before each closing ">>" so expected strings can be written tightly; every pass
// shortens the text, so the loop ends. Dictionary keys come out in alphabetical order, which is
// why input written as /S /GoTo /D is expected with /D first.
std::string Pdf(const Object& v) {
  std::string s = syntax::ToPdf(v);
  for (size_t at; (at = s.find(" >>")) != std::string::npos;) s.erase(at, 1);
  return s;
}

// Page 3 is Letter turned 90 degrees: (x, y) shows at (y, 612 - x).
// Page 4 is not turned.
class UprightPageObjectsTest : public ::testing::Test {
 protected:
  // Page 3 is turned by `degrees` (90 unless told), with `page_extra` in
  // its dictionary; page 4 holds `other_page`.
  void Load(const std::string& catalog_extra, const std::string& annots,
            const std::vector<std::string>& extra, int degrees = 90,
            const std::string& page_extra = "", const std::string& other_page = "") {
    // Bodies are numbered from 1 in list order, so these four are objects 1 to 4 and the first
    // entry of `extra` is 5 0 R. The /Rotate 90 stays even when `degrees` differs, because the
    // carrying code takes its turn from the PageTurn and does not read /Rotate.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 "
        "/TrimBox [10 20 600 780] " +
            page_extra + " /Annots [" + annots + "] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + other_page + " >>"};
    bodies.insert(bodies.end(), extra.begin(), extra.end());
    auto doc = Document::ReadBytes(BuildPdf(bodies, "/Root 1 0 R"));
    ASSERT_TRUE(doc) << doc.error().text();
    // Replaces the document of an earlier Load, so a test may call Load in a loop, but references
    // obtained through Get do not outlive the next call.
    doc_ = std::move(*doc);
    // A new object for each Load, so no turn or visited mark leaks from one case into the next.
    UprightPageObjects carry(*doc_);
    carry.CarryPage({3, 0}, {UnrotatePage({0, 0, 612, 792}, degrees).content, degrees});
    // Both pages are passed, since annotations on the unturned page 4 may also lead into page 3.
    carry.CarryDestinations({{3, 0}, {4, 0}});
    carry.CarryStructureBoxes();
  }
  // Works for dictionaries of generation 0; an object that is a bare array has to be read through
  // doc_->Get.
  const Dict& Get(uint32_t num) { return *doc_->Get({num, 0}).AsDict(); }

  std::unique_ptr<Document> doc_;
};

// Covers the fit kinds with and without coordinates, a destination wrapped in a dictionary, and
// one that targets the unturned page and must keep its numbers.
TEST_F(UprightPageObjectsTest, DestinationsOfEveryKind) {
  Load("/Dests 5 0 R /OpenAction << /S /GoTo /D [3 0 R /XYZ 100 500 2] >>", "",
       {"<< /xyz [3 0 R /XYZ 100 500 2] /keep [3 0 R /XYZ null 500 0] "
        "/fith [3 0 R /FitH 700] /fitbv << /D [3 0 R /FitBV 100] >> "
        "/fitr [3 0 R /FitR 100 200 300 400] /fit [3 0 R /Fit] "
        "/other [4 0 R /XYZ 1 2 3] >>"});
  const Dict& dests = Get(5);
  // x = 500 and y = 612 - 100 = 512; the zoom of 2 stays.
  EXPECT_EQ(Pdf(dests.Get("xyz")), "[3 0 R /XYZ 500 512 2]");
  // The null left turns into a null top, so the viewer still keeps its current position along that
  // direction.
  EXPECT_EQ(Pdf(dests.Get("keep")), "[3 0 R /XYZ 500 null 0]");
  EXPECT_EQ(Pdf(dests.Get("fith")), "[3 0 R /FitV 700]");
  EXPECT_EQ(Pdf(dests.Get("fitbv")), "<</D [3 0 R /FitBH 512]>>");
  // The corners land on (200, 512) and (400, 312), then are ordered again as left, bottom, right,
  // top.
  EXPECT_EQ(Pdf(dests.Get("fitr")), "[3 0 R /FitR 200 312 400 512]");
  EXPECT_EQ(Pdf(dests.Get("fit")), "[3 0 R /Fit]");
  EXPECT_EQ(Pdf(dests.Get("other")), "[4 0 R /XYZ 1 2 3]");
  EXPECT_EQ(Pdf(Get(1).Get("OpenAction")), "<</D [3 0 R /XYZ 500 512 2] /S /GoTo>>");
}

TEST_F(UprightPageObjectsTest, SharedDestinationMovesOnceAndLoopsEnd) {
  // One destination reached from a link, the names tree and an outline
  // whose items point at each other.
  Load("/Names << /Dests << /Names [(a) 5 0 R] >> >> /Outlines 7 0 R", "6 0 R",
       {"[3 0 R /XYZ 100 500 0]",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D 5 0 R /Next "
        "[<< /S /GoTo /D [3 0 R /FitH 10] >>] >> >>",
        "<< /First 8 0 R >>", "<< /Title (x) /Dest 5 0 R /Next 9 0 R >>",
        "<< /Title (y) /Next 8 0 R /A << /S /GoTo /D [3 0 R /XYZ 0 0 0] /Next 10 0 R >> >>",
        "<< /S /GoTo /D [3 0 R /FitV 100] >>"});
  // A second move would have given [3 0 R /XYZ 512 112 0].
  EXPECT_EQ(Pdf(doc_->Get({5, 0})), "[3 0 R /XYZ 500 512 0]");
  // The link still refers to object 5, which moved in place; the action chained in the /Next array
  // moves as well.
  EXPECT_EQ(Pdf(Get(6).Get("A")), "<</D 5 0 R /Next [<</D [3 0 R /FitV 10] /S /GoTo>>] /S /GoTo>>");
  EXPECT_EQ(Pdf(Get(9).Get("A")), "<</D [3 0 R /XYZ 0 612 0] /Next 10 0 R /S /GoTo>>");
  // Reached only through the /Next of item 9's action.
  EXPECT_EQ(Pdf(doc_->Get({10, 0})), "<</D [3 0 R /FitH 512] /S /GoTo>>");
}

TEST_F(UprightPageObjectsTest, AnnotationGeometryAndBoxes) {
  Load("", "5 0 R 6 0 R 7 0 R",
       {"<< /Subtype /Highlight /Rect [100 500 200 520] /RD [1 2 3 4] "
        "/QuadPoints [100 520 200 520 100 500 200 500] /InkList [[0 0 10 10]] >>",
        "<< /Subtype /Widget /Rect [0 0 10 20] /MK << /R 90 >> >>",
        "<< /Subtype /Text /F 16 /Rect [100 700 120 720] >>"});
  // (10, 20) goes to (20, 602) and (600, 780) to (780, 12); the corners are then ordered.
  EXPECT_EQ(Pdf(Get(3).Get("TrimBox")), "[20 12 780 602]");
  const Dict& mark = Get(5);
  EXPECT_EQ(Pdf(mark.Get("Rect")), "[500 412 520 512]");
  // The left inset (1) is now at the top, the bottom one (2) on the left.
  EXPECT_EQ(Pdf(mark.Get("RD")), "[2 3 4 1]");
  // The four points keep their order, so the quad starts with the same corner of the text as
  // before.
  EXPECT_EQ(Pdf(mark.Get("QuadPoints")), "[520 512 520 412 500 512 500 412]");
  // Not ordered as a rectangle would be: the second point, (10, 602), stays second although it
  // lies lower.
  EXPECT_EQ(Pdf(mark.Get("InkList")), "[[0 612 10 602]]");
  // The page's quarter turn cancels the widget's own: 90 - 90 = 0.
  EXPECT_EQ(Pdf(Get(6).Get("MK")), "<</R 0>>");
  // NoRotate: same size, upright, pinned at its old upper-left corner.
  EXPECT_EQ(Pdf(Get(7).Get("Rect")), "[720 492 740 512]");
}

// The same points through each turn: (100, 500), (200, 520), (150, 600),
// (150, 550) and (160, 560) show at the places below.
TEST_F(UprightPageObjectsTest, GeometryOfEveryKindAtEveryTurn) {
  // Expected text for one turn. `rect` and `line` start from the same four numbers, yet `rect`
  // comes out with ordered corners while `line` keeps its direction: at 90 degrees [500 412 520
  // 512] against [500 512 520 412]. `dests` joins three destinations with spaces.
  struct Case {
    int degrees;
    std::string rect, line, vertices, callout, path, bleed, art, no_rotate, mk, dests;
  };
  const std::vector<Case> cases = {
      {90, "[500 412 520 512]", "[500 512 520 412]", "[500 512 520 412 600 462]",
       "[500 512 550 462 520 412]", "[[500 512] [550 462 560 452 520 412]]", "[6 5 786 607]",
       "[60 112 700 562]", "[720 492 740 512]", "<</R 0>>",
       "[3 0 R /XYZ 500 512 0] [3 0 R /FitV 700] [3 0 R /FitH 512]"},
      {180, "[412 272 512 292]", "[512 292 412 272]", "[512 292 412 272 462 192]",
       "[512 292 462 242 412 272]", "[[512 292] [462 242 452 232 412 272]]", "[5 6 607 786]",
       "[112 92 562 732]", "[512 52 532 72]", "<</R 270>>",
       "[3 0 R /XYZ 512 292 0] [3 0 R /FitH 92] [3 0 R /FitV 512]"},
      {270, "[272 100 292 200]", "[292 100 272 200]", "[292 100 272 200 192 150]",
       "[292 100 242 150 272 200]", "[[292 100] [242 150 232 160 272 200]]", "[6 5 786 607]",
       "[92 50 732 500]", "[72 80 92 100]", "<</R 180>>",
       "[3 0 R /XYZ 292 100 0] [3 0 R /FitV 92] [3 0 R /FitH 100]"},
  };
  for (const Case& c : cases) {
    // Objects 5 to 10 are the annotations in the order of the page's list, 11 is the bead named by
    // /B, and 12 the thread it belongs to. Rectangles given as [0 0 1 1] are fillers and are not
    // checked.
    Load("/Dests << /a [3 0 R /XYZ 100 500 0] /b [3 0 R /FitH 700] /c [3 0 R /FitV 100] >>",
         "5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R",
         {"<< /Subtype /Line /Rect [100 500 200 520] /L [100 500 200 520] >>",
          "<< /Subtype /Polygon /Rect [0 0 1 1] /Vertices [100 500 200 520 150 600] >>",
          "<< /Subtype /FreeText /Rect [0 0 1 1] /CL [100 500 150 550 200 520] >>",
          "<< /Subtype /Ink /Rect [0 0 1 1] /Path [[100 500] [150 550 160 560 200 520]] >>",
          "<< /Subtype /Text /F 16 /Rect [100 700 120 720] >>",
          "<< /Subtype /Widget /Rect [0 0 1 1] /MK << /R 90 >> >>",
          "<< /T 12 0 R /R [100 500 200 520] >>", "<< /F 11 0 R >>"},
         c.degrees,
         "/BleedBox [5 6 607 786] /ArtBox [50 60 500 700] "
         "/VP [<< /Type /Viewport /BBox [100 500 200 520] >>] /B [11 0 R]");
    const Dict& page = Get(3);
    EXPECT_EQ(Pdf(page.Get("BleedBox")), c.bleed) << c.degrees;
    // This box sits off centre, so it tells 90 from 270 degrees. The bleed box has equal margins
    // on opposite sides and gives [6 5 786 607] for both.
    EXPECT_EQ(Pdf(page.Get("ArtBox")), c.art) << c.degrees;
    // The viewport, the bead and the line annotation all start from [100 500 200 520], so one
    // expected value serves them.
    EXPECT_EQ(Pdf(page.Get("VP")), "[<</BBox " + c.rect + " /Type /Viewport>>]") << c.degrees;
    EXPECT_EQ(Pdf(Get(11).Get("R")), c.rect) << c.degrees;
    EXPECT_EQ(Pdf(Get(5).Get("Rect")), c.rect) << c.degrees;
    EXPECT_EQ(Pdf(Get(5).Get("L")), c.line) << c.degrees;
    EXPECT_EQ(Pdf(Get(6).Get("Vertices")), c.vertices) << c.degrees;
    EXPECT_EQ(Pdf(Get(7).Get("CL")), c.callout) << c.degrees;
    EXPECT_EQ(Pdf(Get(8).Get("Path")), c.path) << c.degrees;
    // The upper-left corner (100, 720) is the pin: at 180 degrees it lands on (512, 72), and the
    // box hangs below and to the right of it as [512 52 532 72].
    EXPECT_EQ(Pdf(Get(9).Get("Rect")), c.no_rotate) << c.degrees;
    EXPECT_EQ(Pdf(Get(10).Get("MK")), c.mk) << c.degrees;
    const Dict& dests = *doc_->Resolve(Get(1).Get("Dests")).AsDict();
    EXPECT_EQ(Pdf(dests.Get("a")) + " " + Pdf(dests.Get("b")) + " " + Pdf(dests.Get("c")), c.dests)
        << c.degrees;
  }
}

// Object 7 is used four times: as two normal appearances, as the /On state of a down appearance,
// and as a redaction overlay.
TEST_F(UprightPageObjectsTest, AppearancesTurnThroughASharedWrappingForm) {
  Load("", "5 0 R 6 0 R",
       {"<< /Subtype /Square /Rect [100 500 200 520] /AP << /N 7 0 R >> >>",
        "<< /Subtype /Redact /Rect [300 500 400 520] /AP << /N 7 0 R /D << /On 7 0 R >> >> "
        "/RO 7 0 R >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Length 0 >>\nstream\n\nendstream"});
  // The wrapper's object number is given out during the run, so it is read from the first
  // annotation and the other uses are compared with it.
  const std::string wrapper = Pdf(doc_->Resolve(Get(5).Get("AP")).AsDict()->Get("N"));
  EXPECT_NE(wrapper, "7 0 R");
  EXPECT_EQ(Pdf(Get(6).Get("AP")), "<</D <</On " + wrapper + ">> /N " + wrapper + ">>");
  EXPECT_EQ(Pdf(Get(6).Get("RO")), wrapper);
  const Object& form = doc_->Resolve(Get(5).Get("AP").AsDict()->Get("N"));
  ASSERT_EQ(form.kind(), Kind::Stream);
  // (100, 20) goes to (20, -100). The box reaches below zero because the wrapper leaves out the
  // page's shift of 612.
  EXPECT_EQ(Pdf(form.AsStream()->dict.Get("BBox")), "[0 -100 20 0]");
  EXPECT_EQ(Pdf(form.AsStream()->dict.Get("Resources")), "<</XObject <</Ap 7 0 R>>>>");
  auto content = doc_->DecodeStream(*form.AsStream());
  ASSERT_TRUE(content);
  EXPECT_EQ(content->data, "q 0 -1 1 0 0 0 cm /Ap Do Q");
}

TEST_F(UprightPageObjectsTest, DestinationsInAdditionalActionsAndFields) {
  // The catalog's and a page's /AA, an annotation's /AA listed on both
  // pages (moved once), and a field above its widget.
  Load("/AA << /WC << /S /GoTo /D [3 0 R /XYZ 100 500 0] >> >> /AcroForm << /Fields [7 0 R] >>",
       "5 0 R 6 0 R",
       {"<< /Subtype /Link /Rect [0 0 1 1] /AA << /E << /S /GoTo /D [3 0 R /XYZ 100 500 0] >> "
        ">> >>",
        "<< /Subtype /Widget /Parent 7 0 R /Rect [0 0 1 1] /AA << /U << /S /GoTo /D "
        "[3 0 R /FitH 700] >> >> >>",
        "<< /T (f) /Kids [6 0 R] /AA << /K << /S /GoTo /D [3 0 R /XYZ 100 500 0] >> >> >>"},
       90, "/AA << /O << /S /GoTo /D [3 0 R /XYZ 100 500 0] >> >>",
       "/AA << /C << /S /GoTo /D [3 0 R /XYZ 100 500 0] >> >> /Annots [5 0 R]");
  // All but one of the actions start from the same destination, so they share this result.
  const std::string moved = "<</D [3 0 R /XYZ 500 512 0] /S /GoTo>>";
  EXPECT_EQ(Pdf(Get(1).Get("AA")), "<</WC " + moved + ">>");
  EXPECT_EQ(Pdf(Get(3).Get("AA")), "<</O " + moved + ">>");
  EXPECT_EQ(Pdf(Get(4).Get("AA")), "<</C " + moved + ">>");
  // Listed on both pages; a second move would have changed it to 512 112.
  EXPECT_EQ(Pdf(Get(5).Get("AA")), "<</E " + moved + ">>");
  // Reached from page 3 and again as a kid of field 7. Moved twice, it would have turned back into
  // a /FitH.
  EXPECT_EQ(Pdf(Get(6).Get("AA")), "<</U <</D [3 0 R /FitV 700] /S /GoTo>>>>");
  EXPECT_EQ(Pdf(Get(7).Get("AA")), "<</K " + moved + ">>");
}

TEST_F(UprightPageObjectsTest, StructureDestinationsMoveWhenTheirElementHasOnePage) {
  // Element 9 is on the turned page through its parent; 10 is on the other
  // page; 11 has content on both pages; 12 names no page.
  Load(
      "/OpenAction 5 0 R /Dests << /other 6 0 R /both 7 0 R /none 8 0 R "
      "/named << /D [3 0 R /FitV 100] /SD [9 0 R /FitV 100] >> >>",
      "",
      {"<< /S /GoTo /D [3 0 R /XYZ 100 500 0] /SD [9 0 R /XYZ 100 500 0] >>",
       "<< /S /GoTo /D [4 0 R /XYZ 1 2 0] /SD [10 0 R /XYZ 1 2 0] >>",
       "<< /S /GoTo /D [3 0 R /FitH 700] /SD [11 0 R /FitH 700] >>",
       "<< /S /GoTo /SD [12 0 R /FitR 100 500 200 520] >>", "<< /S /P /P 13 0 R /K 0 >>",
       "<< /S /P /Pg 4 0 R /K 0 >>",
       "<< /S /P /Pg 3 0 R /K [0 << /Type /MCR /Pg 4 0 R /MCID 0 >>] >>", "<< /S /P >>",
       "<< /S /Sect /Pg 3 0 R /K 9 0 R >>"});
  // Element 9 has no /Pg; its /P leads to 13, which names page 3. There is no structure tree in
  // the catalog here, so the page is found by climbing /P alone.
  EXPECT_EQ(Pdf(Get(5).Get("SD")), "[9 0 R /XYZ 500 512 0]");
  EXPECT_EQ(Pdf(Get(6).Get("SD")), "[10 0 R /XYZ 1 2 0]");
  // Ambiguous: the page destination beside it moves, the element one stays.
  EXPECT_EQ(Pdf(Get(7).Get("D")), "[3 0 R /FitV 700]");
  // The kid that names page 4 conflicts with the element's own page 3.
  EXPECT_EQ(Pdf(Get(7).Get("SD")), "[11 0 R /FitH 700]");
  EXPECT_EQ(Pdf(Get(8).Get("SD")), "[12 0 R /FitR 100 500 200 520]");
  // A named destination's dictionary, which has no /S.
  EXPECT_EQ(Pdf(doc_->Resolve(Get(1).Get("Dests")).AsDict()->Get("named")),
            "<</D [3 0 R /FitH 512] /SD [9 0 R /FitH 512]>>");
}

TEST(UncarriedPageDataTest, NamesWhatCannotTurnWithThePage) {
  struct Case {
    std::string name, page_extra, annot;
    // nullopt means that everything on the page can be carried.
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"plain", "", "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 6 0 R >> >>", std::nullopt},
      {"viewport without measure", "/VP [<< /BBox [0 0 1 1] >>]",
       "<< /Subtype /Text /Rect [0 0 1 1] >>", std::nullopt},
      {"viewport measure", "/VP [<< /BBox [0 0 1 1] /Measure << /Subtype /RL >> >>]",
       "<< /Subtype /Text /Rect [0 0 1 1] >>", "a viewport with a measure"},
      {"thumbnail", "/Thumb 6 0 R", "<< /Subtype /Text /Rect [0 0 1 1] >>", "a thumbnail image"},
      {"annotation measure", "", "<< /Subtype /Line /Rect [0 0 1 1] /Measure << >> >>",
       "an annotation with a measure"},
      {"3D", "", "<< /Subtype /3D /Rect [0 0 1 1] >>", "a 3D annotation"},
      {"fixed print", "",
       "<< /Subtype /Watermark /Rect [0 0 1 1] /FixedPrint << /Type /FixedPrint /H 0.5 >> >>",
       "a watermark annotation with a fixed print place"},
      {"screen", "", "<< /Subtype /Screen /Rect [0 0 1 1] >>", "a Screen annotation"},
      {"appearance state without a box", "",
       "<< /Subtype /Widget /Rect [0 0 1 1] /AP << /N << /On 6 0 R /Off 7 0 R >> >> >>",
       "an appearance without a bounding box"},
  };
  for (const Case& c : cases) {
    // Object 4 is the case's annotation, 6 a form with a /BBox and 7 one without, so a case makes
    // an appearance fail by naming 7. In the last case /On has a box and /Off has none, which
    // shows that one bad state is enough.
    auto doc = Document::ReadBytes(BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 " + c.page_extra +
             " /Annots [4 0 R] >>",
         c.annot, "null",
         "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream",
         "<< /Type /XObject /Subtype /Form /Length 0 >>\nstream\n\nendstream"},
        "/Root 1 0 R"));
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(UncarriedPageData(**doc, {3, 0}), c.want) << c.name;
  }
}

// No element here has a /P: the walk hands page 3 down from 5 through /K, which is what 6 and 8
// rely on, while the /Pg of 7 overrides it.
TEST_F(UprightPageObjectsTest, StructureLayoutBoxesOfTheTurnedPage) {
  // A figure on the turned page (named by its parent), one on the other
  // page, and an attribute list with a revision number.
  Load("/StructTreeRoot << /K 5 0 R >>", "",
       {"<< /S /Sect /Pg 3 0 R /K [6 0 R 7 0 R 8 0 R] >>",
        "<< /S /Figure /A << /O /Layout /BBox [100 500 200 520] >> /K 0 >>",
        "<< /S /Figure /Pg 4 0 R /A << /O /Layout /BBox [1 2 3 4] >> >>",
        "<< /S /Figure /A [<< /O /Layout /BBox [0 0 10 10] >> 0] >>"});
  EXPECT_EQ(Pdf(Get(6).Get("A")), "<</BBox [500 412 520 512] /O /Layout>>");
  EXPECT_EQ(Pdf(Get(7).Get("A")), "<</BBox [1 2 3 4] /O /Layout>>");
  // (0, 0) and (10, 10) land on (0, 612) and (10, 602). The 0 after the dictionary is the revision
  // number and has to survive in its place.
  EXPECT_EQ(Pdf(Get(8).Get("A")), "[<</BBox [0 602 10 612] /O /Layout>> 0]");
}

}  // namespace
}  // namespace brisven::pdfcore
