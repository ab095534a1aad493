#include "engine/pdfcore/ops/upright_page_objects.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/ops/page_rotation.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/write/test_support.h"

namespace brisven::pdfcore {
namespace {

using testing_support::BuildPdf;

std::string Pdf(const Object& v) {
  std::string s = syntax::ToPdf(v);
  for (size_t at; (at = s.find(" >>")) != std::string::npos;) s.erase(at, 1);
  return s;
}

// Page 3 is Letter turned 90 degrees: (x, y) shows at (y, 612 - x).
// Page 4 is not turned.
class UprightPageObjectsTest : public ::testing::Test {
 protected:
  void Load(const std::string& catalog_extra, const std::string& annots,
            const std::vector<std::string>& extra) {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 "
        "/TrimBox [10 20 600 780] /Annots [" +
            annots + "] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
    bodies.insert(bodies.end(), extra.begin(), extra.end());
    auto doc = Document::ReadBytes(BuildPdf(bodies, "/Root 1 0 R"));
    ASSERT_TRUE(doc) << doc.error().text();
    doc_ = std::move(*doc);
    UprightPageObjects carry(*doc_);
    carry.CarryPage({3, 0}, {UnrotatePage({0, 0, 612, 792}, 90).content, 90});
    carry.CarryDestinations({{3, 0}, {4, 0}});
    carry.CarryStructureBoxes();
  }
  const Dict& Get(uint32_t num) { return *doc_->Get({num, 0}).AsDict(); }

  std::unique_ptr<Document> doc_;
};

TEST_F(UprightPageObjectsTest, DestinationsOfEveryKind) {
  Load("/Dests 5 0 R /OpenAction << /S /GoTo /D [3 0 R /XYZ 100 500 2] >>", "",
       {"<< /xyz [3 0 R /XYZ 100 500 2] /keep [3 0 R /XYZ null 500 0] "
        "/fith [3 0 R /FitH 700] /fitbv << /D [3 0 R /FitBV 100] >> "
        "/fitr [3 0 R /FitR 100 200 300 400] /fit [3 0 R /Fit] "
        "/other [4 0 R /XYZ 1 2 3] >>"});
  const Dict& dests = Get(5);
  EXPECT_EQ(Pdf(dests.Get("xyz")), "[3 0 R /XYZ 500 512 2]");
  EXPECT_EQ(Pdf(dests.Get("keep")), "[3 0 R /XYZ 500 null 0]");
  EXPECT_EQ(Pdf(dests.Get("fith")), "[3 0 R /FitV 700]");
  EXPECT_EQ(Pdf(dests.Get("fitbv")), "<</D [3 0 R /FitBH 512]>>");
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
  EXPECT_EQ(Pdf(doc_->Get({5, 0})), "[3 0 R /XYZ 500 512 0]");
  EXPECT_EQ(Pdf(Get(6).Get("A")), "<</D 5 0 R /Next [<</D [3 0 R /FitV 10] /S /GoTo>>] /S /GoTo>>");
  EXPECT_EQ(Pdf(Get(9).Get("A")), "<</D [3 0 R /XYZ 0 612 0] /Next 10 0 R /S /GoTo>>");
  EXPECT_EQ(Pdf(doc_->Get({10, 0})), "<</D [3 0 R /FitH 512] /S /GoTo>>");
}

TEST_F(UprightPageObjectsTest, AnnotationGeometryAndBoxes) {
  Load("", "5 0 R 6 0 R 7 0 R",
       {"<< /Subtype /Highlight /Rect [100 500 200 520] /RD [1 2 3 4] "
        "/QuadPoints [100 520 200 520 100 500 200 500] /InkList [[0 0 10 10]] >>",
        "<< /Subtype /Widget /Rect [0 0 10 20] /MK << /R 90 >> >>",
        "<< /Subtype /Text /F 16 /Rect [100 700 120 720] >>"});
  EXPECT_EQ(Pdf(Get(3).Get("TrimBox")), "[20 12 780 602]");
  const Dict& mark = Get(5);
  EXPECT_EQ(Pdf(mark.Get("Rect")), "[500 412 520 512]");
  // The left inset (1) is now at the top, the bottom one (2) on the left.
  EXPECT_EQ(Pdf(mark.Get("RD")), "[2 3 4 1]");
  EXPECT_EQ(Pdf(mark.Get("QuadPoints")), "[520 512 520 412 500 512 500 412]");
  EXPECT_EQ(Pdf(mark.Get("InkList")), "[[0 612 10 602]]");
  EXPECT_EQ(Pdf(Get(6).Get("MK")), "<</R 0>>");
  // NoRotate: same size, upright, pinned at its old upper-left corner.
  EXPECT_EQ(Pdf(Get(7).Get("Rect")), "[720 492 740 512]");
}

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
  EXPECT_EQ(Pdf(Get(8).Get("A")), "[<</BBox [0 602 10 612] /O /Layout>> 0]");
}

}  // namespace
}  // namespace brisven::pdfcore
