/*
 * Feeds short XMP snippets to PdfAClaimInXmp and small PDFs to DeclaredPdfA and compares the claim
 * as one string. The packets that test the limits are sized from the constants in limits.h, so
 * they follow when a limit changes.
 */
#include "engine/pdfcore/validate/pdfa_claim.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/testing/pdf_builder.h"

namespace brisven::pdfcore {
namespace {

using testing::PdfBuilder;

// A missing conformance leaves the slash at the end, as in "3/", which sets it apart from "none".
std::string Claim(std::string_view xmp) {
  auto c = PdfAClaimInXmp(xmp);
  return c ? c->part + "/" + c->conformance : "none";
}

TEST(PdfAClaimTest, ReadsPartAndConformance) {
  struct Case {
    const char* xmp;
    const char* want;
  };
  // In the case with two empty parts, the attribute is skipped because it trims to nothing and the
  // element because it closes itself.
  const Case cases[] = {
      {R"(<rdf:Description xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="1" pdfaid:conformance="B"/>)",
       "1/B"},
      {"<rdf:Description>\n <pdfaid:part> 2 </pdfaid:part>\n "
       "<pdfaid:conformance>U</pdfaid:conformance>",
       "2/U"},
      {R"(<x xmlns:id = 'http://www.aiim.org/pdfa/ns/id/' id:part='3'/>)", "3/"},
      {R"(<x xmlns:q="http://www.aiim.org/pdfa/ns/id/"><q:part>4</q:part></x>)", "4/"},
      // Not a claim: another schema's part, a lookalike name, an empty value,
      // an empty element, a prefix bound elsewhere.
      {R"(<x xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/" pdfuaid:part="1"/>)", "none"},
      {R"(<x xpdfaid:part="1" pdfaid:partial="1"/>)", "none"},
      {R"(<x pdfaid:part=" "/><pdfaid:part/>)", "none"},
      {R"(<x xmlns:q="http://example.com/" q:part="1"/>)", "none"},
      {"", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(Claim(c.xmp), c.want) << c.xmp;
}

TEST(PdfAClaimTest, LongValuesAreCut) {
  // The 1000 digits must fit within kMaxXmpMarkupSpan, or the closing tag would be out of reach
  // and there would be no claim.
  auto c = PdfAClaimInXmp("<pdfaid:part>" + std::string(1000, '7') + "</pdfaid:part>");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->part, std::string(16, '7'));
}

TEST(PdfAClaimTest, CraftedPacketsHitTheBounds) {
  // As long as the whole search span, so the delimiter behind it lies just out of reach.
  const std::string far(limits::kMaxXmpMarkupSpan, ' ');
  EXPECT_EQ(Claim("<pdfaid:part" + far + ">1</pdfaid:part>"), "none");
  EXPECT_EQ(Claim("<pdfaid:part>" + far + "1</pdfaid:part>"), "none");
  EXPECT_EQ(Claim("<x pdfaid:part=\"1" + far + "\"/>"), "none");

  // Prefixes past the bound are not looked for.
  auto bound = [](size_t n) {
    std::string xmp;
    for (size_t i = 1; i <= n; ++i) {
      xmp += " xmlns:p" + std::to_string(i) + "=\"http://www.aiim.org/pdfa/ns/id/\"";
    }
    return xmp + " p" + std::to_string(n) + ":part=\"1\"";
  };
  // The built-in "pdfaid" takes one place, so the last of these prefixes just fills the set and is
  // still found.
  EXPECT_EQ(Claim(bound(limits::kMaxXmpSchemaPrefixes - 1)), "1/");
  EXPECT_EQ(Claim(bound(limits::kMaxXmpSchemaPrefixes + 1)), "none");

  const std::string claim = " pdfaid:part=\"1\"";
  // Padded so that the closing quote is the last byte scanned; in the next line the claim starts
  // right behind the limit.
  EXPECT_EQ(Claim(std::string(limits::kMaxXmpScanBytes - claim.size(), ' ') + claim), "1/");
  EXPECT_EQ(Claim(std::string(limits::kMaxXmpScanBytes, ' ') + claim), "none");
}

TEST(PdfAClaimTest, FromTheCatalogsMetadata) {
  // Declares no namespace and relies on "pdfaid" being accepted without one.
  const std::string xmp = R"(<rdf:Description pdfaid:part="2" pdfaid:conformance="A"/>)";
  struct Case {
    std::string metadata;  // object 2
    const char* catalog;
    const char* want;
  };
  const Case cases[] = {
      {testing::StreamBody("/Type /Metadata /Subtype /XML", xmp), "<</Metadata 2 0 R>>", "2/A"},
      {testing::StreamBody("/Filter /FlateDecode", testing::Deflate(xmp)), "<</Metadata 2 0 R>>",
       "2/A"},
      // An output intent alone, and metadata that is not a stream.
      {"<</S /GTS_PDFA1>>", "<</OutputIntents [2 0 R]>>", "none"},
      {"<</Type /Metadata>>", "<</Metadata 2 0 R>>", "none"},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    b.Obj(1, c.catalog).Obj(2, c.metadata);
    // Reads without validating, so these catalogs can do without a page tree.
    auto doc = Document::ReadBytes(b.ClassicXref("/Root 1 0 R"));
    ASSERT_TRUE(doc) << doc.error().text();
    auto claim = DeclaredPdfA(**doc);
    EXPECT_EQ(claim ? claim->part + "/" + claim->conformance : "none", c.want) << c.catalog;
  }
}

}  // namespace
}  // namespace brisven::pdfcore
