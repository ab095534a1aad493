/*
 * Small PDFs are assembled in memory and read through OpenDocumentBytes, so reading and validation
 * are exercised together. Basic supplies a document of six objects that tests vary through its two
 * arguments. Open turns a failed read into a test failure and a null pointer, which its callers
 * must assert before use. Tests that expect an error call OpenDocumentBytes themselves and compare
 * the exact text.
 */
#include "engine/pdfcore/validate/validate.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/unsupported.h"

namespace brisven::pdfcore {
namespace {

using testing::Deflate;
using testing::ObjectStreamBody;
using testing::PdfBuilder;
using testing::StreamBody;
using testing::XrefRow;

// Object 5 is the information dictionary and object 6 a metadata stream, but neither is in use
// until the trailer or `catalog_extra` refers to it. /MediaBox sits on the page tree node, so the
// page has to inherit it.
PdfBuilder Basic(std::string_view info = "<</Title (T) /Producer <41>>>",
                 std::string_view catalog_extra = "") {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog /Pages 2 0 R " + std::string(catalog_extra) + ">>");
  b.Obj(2, "<</Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792]>>");
  b.Obj(3, "<</Type /Page /Parent 2 0 R /Resources <<>> /Contents 4 0 R>>");
  b.Obj(4, StreamBody("", "0 g"));
  b.Obj(5, info);
  b.Obj(6, StreamBody("/Type /Metadata /Subtype /XML", "<x/>"));
  return b;
}

// EXPECT_TRUE records a failure without leaving the function, hence the null return.
std::unique_ptr<Document> Open(std::string bytes) {
  auto doc = OpenDocumentBytes(std::move(bytes));
  EXPECT_TRUE(doc) << doc.error().text();
  return doc ? std::move(*doc) : nullptr;
}

TEST(ValidateTest, AcceptsAPlainDocumentAndKeepsItsInfo) {
  auto b = Basic();
  auto doc = Open(b.ClassicXref("/Root 1 0 R /Info 5 0 R"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->InfoObjectNumber(), 5u);
  EXPECT_TRUE(Validate(*doc));  // validating again is fine
}

TEST(ValidateTest, DropsAnUnusableInformationDictionary) {
  struct Case {
    const char* info;
    const char* catalog_extra;
    const char* trailer_info;
    bool kept;
  };
  // /Custom may hold a number, while a number or name in a text entry, or an array as the date,
  // costs the document its /Info. The two /Metadata rows differ in the object number alone: 5 is
  // the information dictionary itself, 6 is a separate stream.
  const Case cases[] = {
      {"<</Title (ok) /Custom 5>>", "", "5 0 R", true},
      {"<</Title 7 0 R>>", "", "5 0 R", true},  // 7 is missing: null, as if absent
      {"<</Title /NotAString>>", "", "5 0 R", false},
      {"<</Author 12>>", "", "5 0 R", false},
      {"<</CreationDate [1]>>", "", "5 0 R", false},
      {"(not a dictionary)", "", "5 0 R", false},
      {"<</Title (ok)>>", "", "9 0 R", false},  // refers to nothing
      {"<</Title (ok)>>", "/Metadata 5 0 R", "5 0 R", false},
      {"<</Title (ok)>>", "/Metadata 6 0 R", "5 0 R", true},
  };
  for (const auto& c : cases) {
    auto b = Basic(c.info, c.catalog_extra);
    auto doc = Open(b.ClassicXref(std::string("/Root 1 0 R /Info ") + c.trailer_info));
    ASSERT_TRUE(doc) << c.info;
    // The open succeeds in every row; a dropped dictionary shows as a missing object number.
    EXPECT_EQ(doc->InfoObjectNumber().has_value(), c.kept) << c.info << " " << c.catalog_extra;
  }
}

TEST(ValidateTest, Rejections) {
  struct Case {
    std::vector<std::string> objects;
    const char* error;
  };
  // Each string becomes the object numbered by its position, from 1. In the second and third rows
  // of page errors the bad value sits in object 2, yet the error names page object 3, which
  // inherits it.
  const Case cases[] = {
      {{"(catalog)"}, "document catalog is not a dictionary"},
      {{"<</Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R]>>", "<</Type /Page /MediaBox [0 0 1]>>"},
       "page 1 (object 3): /MediaBox is not a rectangle"},
      {{"<</Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R] /MediaBox [0 0 /a 1]>>",
        "<</Type /Page /Parent 2 0 R>>"},
       "page 1 (object 3): /MediaBox is not a rectangle"},
      {{"<</Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R] /Resources 5>>",
        "<</Type /Page /Parent 2 0 R>>"},
       "page 1 (object 3): /Resources is not a dictionary"},
      {{"<</Pages 2 0 R>>", "<</Type /Pages /Kids [2 0 R]>>"}, "page tree loop at object 2"},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    for (size_t i = 0; i < c.objects.size(); ++i) b.Obj(static_cast<uint32_t>(i + 1), c.objects[i]);
    auto doc = OpenDocumentBytes(b.ClassicXref("/Root 1 0 R"));
    ASSERT_FALSE(doc) << c.error << " " << c.objects.back();
    EXPECT_EQ(doc.error().text(), c.error);
  }
}

TEST(ValidateTest, AcceptsCommonDeviations) {
  PdfBuilder b;
  b.Obj(1, "<</Pages 2 0 R>>");                                          // no /Type
  b.Obj(2, "<</Kids [3 0 R <</Type /Page /Parent 2 0 R>>] /Count 7>>");  // wrong /Count
  b.Obj(3, "<</MediaBox [0 0 612.5 792 ]>>");                            // no /Type, no /Resources
  auto doc = Open(b.ClassicXref("/Root 1 0 R"));
  ASSERT_TRUE(doc);
  auto pages = CollectPages(*doc);
  ASSERT_TRUE(pages) << pages.error().text();
  ASSERT_EQ(pages->size(), 2u);
  // The page given directly was moved into an object of its own.
  EXPECT_EQ((*pages)[1], (Ref{4, 0}));
  // The wrong /Count 7 stays as it was although two pages were found; object 4 is the first number
  // after the three in use.
  EXPECT_EQ(syntax::ToPdf(doc->Get({2, 0})), "<</Count 7 /Kids [3 0 R 4 0 R] >>");
}

TEST(ValidateTest, ResolvesExactlyTheCompressedObjectsItReaches) {
  // Objects 10 to 12 in an object stream: the catalog reaches 10, the
  // information dictionary 11, nothing reaches 12.
  PdfBuilder b("%PDF-1.5");
  b.Obj(1, "<</Type /Catalog /Pages 2 0 R /Extra 10 0 R>>");
  b.Obj(2, "<</Type /Pages /Kids []>>");
  b.Obj(3, ObjectStreamBody({{10, "[] "}, {11, "(i) "}, {12, "(x)"}}));
  b.Obj(5, "<</Title 11 0 R>>");
  // Object 4 is the cross-reference stream and lists its own offset, so that offset is taken
  // before the object is added.
  const size_t at = b.size();
  // /W [1 4 2] makes each row seven bytes. /Index [0 6 10 3] assigns the first six rows to objects
  // 0 to 5 and the last three to 10 to 12, which are type 2: inside object stream 3, at positions
  // 0, 1 and 2.
  std::string rows = XrefRow(0, 0, 65535) + XrefRow(1, b.Offset(1), 0) +
                     XrefRow(1, b.Offset(2), 0) + XrefRow(1, b.Offset(3), 0) + XrefRow(1, at, 0) +
                     XrefRow(1, b.Offset(5), 0) + XrefRow(2, 3, 0) + XrefRow(2, 3, 1) +
                     XrefRow(2, 3, 2);
  b.Obj(4, StreamBody("/Type /XRef /W [1 4 2] /Size 13 /Index [0 6 10 3] /Root 1 0 R"
                      " /Info 5 0 R /Filter /FlateDecode",
                      Deflate(rows)));
  auto doc = Open(b.StartXref(at));
  ASSERT_TRUE(doc);
  std::map<uint32_t, Kind> kinds;
  for (size_t i = 0; i < doc->entry_count(); ++i) {
    // The kind is read from the table entry as it stands, so an object that nothing resolved still
    // shows as Compressed.
    kinds[doc->EntryAt(i).num] = doc->EntryAt(i).value->kind();
  }
  EXPECT_EQ(kinds[10], Kind::Array);
  EXPECT_EQ(kinds[11], Kind::String);
  EXPECT_EQ(kinds[12], Kind::Compressed);
  EXPECT_EQ(kinds[3], Kind::ObjectStream);
  EXPECT_EQ(kinds[4], Kind::XRefStream);
}

TEST(ValidateTest, FeatureNewerThanTheDeclaredVersionIsUnsupported) {
  auto b = Basic("<<>>", "/Collection <<>>");
  std::string pdf = b.ClassicXref("/Root 1 0 R");
  // The header is eight characters long and is swapped for one of equal length, so the offsets in
  // the cross-reference table stay right.
  auto old = OpenDocumentBytes("%PDF-1.6" + pdf.substr(8));
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().text(),
            "unsupported feature for PDF 1.6: portable collections (/Collection) (PDF 1.7)");
  EXPECT_NE(old.error().Find<Unsupported>(), nullptr);
  EXPECT_TRUE(OpenDocumentBytes(pdf));  // declared 1.7
  // A catalog /Version later than the header counts.
  auto c = Basic("<<>>", "/Collection <<>> /Version /1.7");
  std::string raised = c.ClassicXref("/Root 1 0 R");
  EXPECT_TRUE(OpenDocumentBytes("%PDF-1.4" + raised.substr(8)));
}

}  // namespace
}  // namespace brisven::pdfcore
