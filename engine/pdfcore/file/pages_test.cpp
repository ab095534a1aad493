/*
 * Builds small PDF files in memory, reads them back and checks the page lists and inherited
 * attributes taken from them. Read makes a Document from a builder, and Numbers reduces the refs
 * to object numbers for comparing. The trailer that Read asks for names object 1 as /Root, so a
 * test has to make its catalog object 1.
 */
#include "engine/pdfcore/file/pages.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/testing/pdf_builder.h"

namespace brisven::pdfcore {
namespace {

using testing::PdfBuilder;

std::unique_ptr<Document> Read(PdfBuilder& b) {
  auto doc = Document::ReadBytes(b.ClassicXref("/Root 1 0 R"));
  EXPECT_TRUE(doc) << doc.error().text();
  return doc ? std::move(*doc) : nullptr;
}

std::vector<uint32_t> Numbers(const std::vector<Ref>& refs) {
  std::vector<uint32_t> out;
  for (Ref r : refs) out.push_back(r.num);
  return out;
}

TEST(CollectPagesTest, DocumentOrderAndLenientNodes) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog /Pages 2 0 R>>");
  // The list is 3, then 5 through inner node 4, then 6. Object 99 is undefined and null is absent,
  // so both are skipped. CollectPages does not read /Count.
  b.Obj(2, "<</Type /Pages /Kids [3 0 R 4 0 R 99 0 R 6 0 R null] /Count 4>>");
  b.Obj(3, "<</Type /Page /Parent 2 0 R>>");
  b.Obj(4, "<</Kids [5 0 R] /Parent 2 0 R>>");  // no /Type, but /Kids: an inner node
  b.Obj(5, "<</Parent 4 0 R>>");                // no /Type, no /Kids: a page
  b.Obj(6, "<</Type /Page /Parent 2 0 R /Length 0>>\nstream\n\nendstream");  // a stream will do
  auto doc = Read(b);
  auto pages = CollectPages(*doc);
  ASSERT_TRUE(pages) << pages.error().text();
  EXPECT_EQ(Numbers(*pages), (std::vector<uint32_t>{3, 5, 6}));
}

TEST(CollectPagesTest, MissingTreeHoldsNoPages) {
  // No entry, a reference to the undefined object 8 and a direct null all resolve to absent, so
  // CollectPages returns before it asks for a reference.
  for (const char* catalog : {"<</Type /Catalog>>", "<</Type /Catalog /Pages 8 0 R>>",
                              "<</Type /Catalog /Pages null>>"}) {
    PdfBuilder b;
    b.Obj(1, catalog);
    auto doc = Read(b);
    auto pages = CollectPages(*doc);
    ASSERT_TRUE(pages) << catalog;
    EXPECT_TRUE(pages->empty());
  }
}

TEST(CollectPagesTest, Errors) {
  struct Case {
    std::vector<std::string> objects;  // objects 1, 2, 3...
    const char* error;
  };
  // A loop shows when a node is entered again while still on the path: in the first case 2 and 3
  // are open when 3 names 2.
  const Case cases[] = {
      {{"<</Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R]>>", "<</Kids [2 0 R]>>"},
       "page tree loop at object 2"},
      {{"<</Pages 2 0 R>>", "<</Type /Pages /Kids [2 0 R]>>"}, "page tree loop at object 2"},
      {{"<</Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R]>>", "5"},
       "page tree object 3 is not a dictionary"},
      {{"<</Pages 2 0 R>>", "<</Type /Pages /Kids [<</Type /Page>>]>>"},
       "page tree object 2 has a kid that is not a reference"},
      {{"<</Pages 2 0 R>>", "<</Type /Pages /Kids 5>>"},
       "page tree object 2 has /Kids that is not an array"},
      {{"<</Pages <</Kids []>> >>"}, "document catalog's /Pages is not a reference"},
      {{"(not a catalog)"}, "document catalog is not a dictionary"},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    // Index 0 becomes object 1, the catalog, so the object numbers in the error texts follow from
    // the order of the strings.
    for (size_t i = 0; i < c.objects.size(); ++i) b.Obj(static_cast<uint32_t>(i + 1), c.objects[i]);
    auto doc = Read(b);
    auto pages = CollectPages(*doc);
    ASSERT_FALSE(pages) << c.error;
    EXPECT_EQ(pages.error().text(), c.error);
  }
}

TEST(CollectPagesTest, APageReachedTwiceIsListedTwice) {
  PdfBuilder b;
  b.Obj(1, "<</Pages 2 0 R>>");
  // Pages do not join the set of nodes on the path, so page 3 is no loop: it is listed directly,
  // through node 4, and directly again.
  b.Obj(2, "<</Type /Pages /Kids [3 0 R 4 0 R 3 0 R]>>");
  b.Obj(3, "<</Type /Page>>");
  b.Obj(4, "<</Type /Pages /Kids [3 0 R]>>");
  auto doc = Read(b);
  auto pages = CollectPages(*doc);
  ASSERT_TRUE(pages);
  EXPECT_EQ(Numbers(*pages), (std::vector<uint32_t>{3, 3, 3}));
}

TEST(CollectPagesTest, DepthLimit) {
  // Makes a chain from object 10 in which each inner node's one kid is the next number. With 256
  // inner nodes they are objects 10 to 265, and the page is 266.
  auto nested = [](int inner_nodes) {
    PdfBuilder b;
    b.Obj(1, "<</Pages 10 0 R>>");
    for (int i = 0; i < inner_nodes; ++i) {
      b.Obj(static_cast<uint32_t>(10 + i),
            "<</Type /Pages /Kids [" + std::to_string(11 + i) + " 0 R]>>");
    }
    b.Obj(static_cast<uint32_t>(10 + inner_nodes), "<</Type /Page>>");
    return b;
  };
  PdfBuilder ok = nested(limits::kMaxPageTreeDepth);
  // The temporary Document lasts until the end of this statement, and the list holds Refs by
  // value, so it can outlive the document.
  auto pages = CollectPages(*Read(ok));
  ASSERT_TRUE(pages) << pages.error().text();
  EXPECT_EQ(pages->size(), 1u);
  // Object 266 is now an inner node, entered with 256 frames already on the stack.
  PdfBuilder deep = nested(limits::kMaxPageTreeDepth + 1);
  auto too_deep = CollectPages(*Read(deep));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().text(), "page tree deeper than 256 levels");
}

TEST(InheritedAttributeTest, NearestAncestorWins) {
  PdfBuilder b;
  b.Obj(1, "<</Pages 2 0 R>>");
  b.Obj(2, "<</Type /Pages /Kids [3 0 R] /MediaBox [0 0 1 1] /Rotate 90>>");
  b.Obj(3, "<</Type /Pages /Kids [4 0 R] /Parent 2 0 R /MediaBox [0 0 2 2]>>");
  b.Obj(4, "<</Type /Page /Parent 3 0 R /Resources <<>>>>");
  b.Obj(5, "<</Type /Page /Parent 6 0 R>>");
  b.Obj(6, "<</Type /Pages /Parent 5 0 R>>");  // parents in a loop
  auto doc = Read(b);
  // The climb from page 4 stops at node 3, so the root's [0 0 1 1] is not reached; /Rotate goes on
  // to node 2.
  EXPECT_EQ((*InheritedAttribute(*doc, {4, 0}, "MediaBox").AsArray())[2].AsInteger(), 2);
  EXPECT_EQ(InheritedAttribute(*doc, {4, 0}, "Rotate").AsInteger(), 90);
  EXPECT_EQ(InheritedAttribute(*doc, {4, 0}, "Resources").kind(), Kind::Dictionary);
  EXPECT_TRUE(InheritedAttribute(*doc, {4, 0}, "CropBox").is_absent());
  // The climb goes 5, 6, 5 and stops at the repeat. Neither object hangs under node 2, which does
  // not matter to a climb by /Parent.
  EXPECT_TRUE(InheritedAttribute(*doc, {5, 0}, "MediaBox").is_absent());
}

}  // namespace
}  // namespace brisven::pdfcore
