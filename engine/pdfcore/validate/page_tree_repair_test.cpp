/*
 * Builds small PDFs in memory, opens them through the validating open and then compares the page
 * list from CollectPages, the figures in repairs() and the serialized text of chosen objects. The
 * repair is not called directly: it runs inside Validate, so it is already done when Open returns.
 * The first test covers dropped /Kids entries, the others a tree built anew from page objects
 * found through classic tables, object streams and scanned tables. The files with two revisions
 * get their second table by hand, because what matters there is the free entries in it.
 */
#include "engine/pdfcore/validate/page_tree_repair.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/validate/validate.h"

namespace brisven::pdfcore {
namespace {

using testing::PdfBuilder;

// A failed open is recorded here without ending the test and comes back as null, so callers must
// ASSERT on the result before using it.
std::unique_ptr<Document> Open(const std::string& bytes) {
  auto doc = OpenDocumentBytes(bytes);
  EXPECT_TRUE(doc) << doc.error().text();
  return doc ? std::move(*doc) : nullptr;
}

// Gives object numbers in tree order. A failed collection records a failure and yields an empty
// list, so a case that expects no pages still cannot pass on an error.
std::vector<uint32_t> PageNumbers(Document& doc) {
  auto pages = CollectPages(doc);
  EXPECT_TRUE(pages) << pages.error().text();
  std::vector<uint32_t> out;
  for (Ref r : pages.value_or(std::vector<Ref>{})) out.push_back(r.num);
  return out;
}

// Assumes generation 0. The expected strings have their keys in alphabetical order, whatever the
// order in the source: "/Type /Catalog /Pages" comes back as "/Pages ... /Type /Catalog".
std::string Text(Document& doc, uint32_t num) { return syntax::ToPdf(doc.Get({num, 0})); }

TEST(RepairPageTreeTest, DropsEntriesThatReferToNothingAndCorrectsTheCounts) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> objects;
    std::vector<uint32_t> pages;
    size_t dropped;
    // Stays 0 when nothing is dropped. In the nested case it is 4: objects 3, 6, 7 and 9 are
    // counted, the inner node 5 is not.
    size_t listed;
    uint32_t node;  // an inner node whose written form is checked
    std::string node_text;
  };
  const std::string page = "<</Type /Page /MediaBox [0 0 10 10]>>";
  // In the first case object 8 does not exist, object 5 is an integer and the last kid is null, so
  // 5 - 3 leaves /Count 2. In the nested case node 5 loses 7 and 9 and goes from 3 to 1. In the
  // last case object 3 is a page no /Kids names, yet it is not picked up, because a readable tree,
  // even an empty one, rules out a rebuild.
  const Case cases[] = {
      {"missing, free-standing integer and null kids",
       {{1, "<</Type /Catalog /Pages 2 0 R>>"},
        {2, "<</Type /Pages /Kids [3 0 R 8 0 R 4 0 R 5 0 R null] /Count 5>>"},
        {3, page},
        {4, page},
        {5, "42"}},
       {3, 4},
       3,
       5,
       2,
       "<</Count 2 /Kids [3 0 R 4 0 R] /Type /Pages >>"},
      {"nested: both levels recounted",
       {{1, "<</Type /Catalog /Pages 2 0 R>>"},
        {2, "<</Type /Pages /Kids [3 0 R 5 0 R] /Count 4>>"},
        {3, page},
        {5, "<</Type /Pages /Kids [6 0 R 7 0 R 9 0 R] /Count 3>>"},
        {6, page}},
       {3, 6},
       2,
       4,
       5,
       "<</Count 1 /Kids [6 0 R] /Type /Pages >>"},
      {"a sound tree keeps even a wrong count",
       {{1, "<</Type /Catalog /Pages 2 0 R>>"},
        {2, "<</Type /Pages /Kids [3 0 R] /Count 7>>"},
        {3, page}},
       {3},
       0,
       0,
       2,
       "<</Count 7 /Kids [3 0 R] /Type /Pages >>"},
      {"no readable page left: kept as it is",
       {{1, "<</Type /Catalog /Pages 2 0 R>>"},
        {2, "<</Type /Pages /Kids [8 0 R null] /Count 2>>"}},
       {},
       0,
       0,
       2,
       "<</Count 2 /Kids [8 0 R null] /Type /Pages >>"},
      {"an empty tree stays empty",
       {{1, "<</Type /Catalog /Pages 2 0 R>>"},
        {2, "<</Type /Pages /Kids [] /Count 0>>"},
        {3, page}},
       {},
       0,
       0,
       2,
       "<</Count 0 /Kids [] /Type /Pages >>"},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    for (const auto& [num, body] : c.objects) b.Obj(num, body);
    auto doc = Open(b.ClassicXref("/Root 1 0 R"));
    ASSERT_TRUE(doc) << c.name;
    EXPECT_EQ(PageNumbers(*doc), c.pages) << c.name;
    EXPECT_EQ(doc->repairs().dropped_page_entries, c.dropped) << c.name;
    EXPECT_EQ(doc->repairs().listed_page_entries, c.listed) << c.name;
    // Each case has a readable /Pages dictionary, so the rebuild must stay out of it even when no
    // page is left.
    EXPECT_TRUE(doc->repairs().page_tree_rebuilt_from.empty()) << c.name;
    EXPECT_EQ(Text(*doc, c.node), c.node_text) << c.name;
    // A second validation finds nothing more to repair.
    ASSERT_TRUE(Validate(*doc));
    // Open has validated once already. An equal figure shows that this run neither dropped more
    // entries nor cleared what the first one recorded.
    EXPECT_EQ(doc->repairs().dropped_page_entries, c.dropped) << c.name;
  }
}

TEST(RepairPageTreeTest, RebuildsALostTreeFromOrphanedPagesInObjectOrder) {
  PdfBuilder b;
  // The catalog names object 20, which the file does not hold; the pages
  // sit in the file out of order and their old parent is gone too.
  b.Obj(1, "<</Type /Catalog /Pages 20 0 R>>");
  // This page has a box and resources of its own, so the repair may change only its /Parent, from
  // 20 to the new node.
  b.Obj(7, "<</Type /Page /Parent 20 0 R /MediaBox [0 0 100 200] /Resources <</Font <<>>>>>>");
  b.Obj(3, "<</Type /Page /Parent 20 0 R /MediaBox [0 0 100 200]>>");
  // The page that lacks both attributes. Objects 3 and 7 share the box [0 0 100 200] and object 6
  // alone has [0 0 300 300], so two against one decides what this page gets.
  b.Obj(5, "<</Type /Page /Parent 20 0 R>>");
  b.Obj(6, "<</Type /Page /MediaBox [0 0 300 300]>>");
  // A font numbered in the midst of the pages: objects are picked by their /Type, not by a range
  // of numbers.
  b.Obj(4, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
  auto doc = Open(b.ClassicXref("/Root 1 0 R"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(PageNumbers(*doc), (std::vector<uint32_t>{3, 5, 6, 7}));
  EXPECT_EQ(doc->repairs().page_tree_rebuilt_from, (std::vector<uint32_t>{3, 5, 6, 7}));
  EXPECT_EQ(doc->repairs().dropped_page_entries, 0u);
  // The new node takes the number after the highest one in use, 7 + 1 = 8. The missing number 20
  // is not filled; the catalog and the pages are pointed at 8 instead.
  EXPECT_EQ(Text(*doc, 8), "<</Count 4 /Kids [3 0 R 5 0 R 6 0 R 7 0 R] /Type /Pages >>");
  EXPECT_EQ(Text(*doc, 1), "<</Pages 8 0 R /Type /Catalog >>");
  // Missing attributes take the most common box and empty resources; what a
  // page has stays.
  EXPECT_EQ(Text(*doc, 5),
            "<</MediaBox [0 0 100 200] /Parent 8 0 R /Resources <<>> /Type /Page >>");
  EXPECT_EQ(Text(*doc, 7),
            "<</MediaBox [0 0 100 200] /Parent 8 0 R /Resources <</Font <<>> >> /Type /Page >>");
  ASSERT_TRUE(Validate(*doc));
  EXPECT_EQ(doc->repairs().page_tree_rebuilt_from.size(), 4u);
}

TEST(RepairPageTreeTest, RebuildCases) {
  struct Case {
    const char* name;
    std::string catalog;
    std::vector<std::string> pages;  // objects 3, 4, ...
    // Serves as the expected page list as well, since a rebuilt tree holds just the pages it was
    // built from.
    std::vector<uint32_t> rebuilt;
    std::string first_page;  // written form of object 3 after the repair
  };
  // The new node's number follows from the count of pages: they start at 3, so one page makes it
  // object 4 and two make it object 5. In the second case /Pages does lead to a dictionary, but to
  // one of /Type /Page, which does not count as a tree.
  const Case cases[] = {
      {"no page has a box: US Letter",
       "<</Type /Catalog >>",
       {"<</Type /Page>>"},
       {3},
       "<</MediaBox [0 0 612 792] /Parent 4 0 R /Resources <<>> /Type /Page >>"},
      {"/Pages is a page, not a tree",
       "<</Type /Catalog /Pages 3 0 R>>",
       {"<</Type /Page /MediaBox [0 0 5 5] /Resources <<>>>>",
        "<</Type /Page /MediaBox [0 0 5 5]>>"},
       {3, 4},
       "<</MediaBox [0 0 5 5] /Parent 5 0 R /Resources <<>> /Type /Page >>"},
      {"/Pages is a number",
       "<</Type /Catalog /Pages 7>>",
       {"<</Type /Page /MediaBox [0 0 5 5]>>"},
       {3},
       "<</MediaBox [0 0 5 5] /Parent 4 0 R /Resources <<>> /Type /Page >>"},
      {"no page objects: nothing to rebuild from",
       "<</Type /Catalog >>",
       {"<</Type /Font>>"},
       {},
       "<</Type /Font >>"},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    b.Obj(1, c.catalog);
    // Filler that takes number 2, so that the pages start at 3.
    b.Obj(2, "<</Producer (x)>>");
    for (size_t i = 0; i < c.pages.size(); ++i) b.Obj(static_cast<uint32_t>(i + 3), c.pages[i]);
    auto doc = Open(b.ClassicXref("/Root 1 0 R"));
    ASSERT_TRUE(doc) << c.name;
    EXPECT_EQ(doc->repairs().page_tree_rebuilt_from, c.rebuilt) << c.name;
    // In the case without page objects the open must still succeed, with an empty page list and no
    // error.
    EXPECT_EQ(PageNumbers(*doc), c.rebuilt) << c.name;
    EXPECT_EQ(Text(*doc, 3), c.first_page) << c.name;
  }
}

TEST(RepairPageTreeTest, PagesInObjectStreamsAreFound) {
  // Objects 10 and 11 in an object stream: a page and a font.
  PdfBuilder b("%PDF-1.5");
  b.Obj(1, "<</Type /Catalog>>");
  b.Obj(2, "<</Type /Page /MediaBox [0 0 7 7]>>");
  b.Obj(3,
        testing::ObjectStreamBody({{10, "<</Type /Page /Rotate 90>> "}, {11, "<</Type /Font>>"}}));
  // Taken before object 4 is written, because the cross-reference stream lists its own offset in
  // its rows.
  const size_t at = b.size();
  // Seven rows in the order of /Index [0 5 10 2]: objects 0 to 4, then 10 and 11. A row of type 2
  // names the containing object stream, 3, and the position inside it, 0 for the page and 1 for
  // the font.
  std::string rows = testing::XrefRow(0, 0, 65535) + testing::XrefRow(1, b.Offset(1), 0) +
                     testing::XrefRow(1, b.Offset(2), 0) + testing::XrefRow(1, b.Offset(3), 0) +
                     testing::XrefRow(1, at, 0) + testing::XrefRow(2, 3, 0) +
                     testing::XrefRow(2, 3, 1);
  b.Obj(4,
        testing::StreamBody("/Type /XRef /W [1 4 2] /Size 12 /Index [0 5 10 2] /Root 1 0 R", rows));
  auto doc = Open(b.StartXref(at));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->repairs().page_tree_rebuilt_from, (std::vector<uint32_t>{2, 10}));
  EXPECT_EQ(PageNumbers(*doc), (std::vector<uint32_t>{2, 10}));
  // The highest number in use is 11, so the new node is 12. The box comes from object 2, the only
  // page that has one, and /Rotate is kept.
  EXPECT_EQ(Text(*doc, 10),
            "<</MediaBox [0 0 7 7] /Parent 12 0 R /Resources <<>> /Rotate 90 /Type /Page >>");
}

TEST(RepairPageTreeTest, APageAnUpdateRemovedDoesNotComeBack) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Obj(2, "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2>>");
  b.Obj(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>>");
  b.Obj(4, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Secret (redacted)>>");
  b.ClassicXref("/Root 1 0 R /Size 5");
  // The update frees page 4 and the tree, leaving the catalog without one.
  const size_t prev = b.last_xref();
  // The catalog still names object 2, which the table below frees, so the tree is lost although
  // its bytes are still in the file.
  b.Obj(1, "<</Type /Catalog /Pages 2 0 R>>");
  const size_t at = b.size();
  char table[256];
  // The first subsection covers objects 1 and 2, the second object 4 alone. Entries must be
  // exactly 20 bytes long, hence the blank before each line break. Object 3 is not listed and
  // stays in use through /Prev.
  std::snprintf(table, sizeof table,
                "xref\n1 2\n%010zu 00000 n \n0000000000 00001 f \n4 1\n0000000000 00001 f \n"
                "trailer\n<</Root 1 0 R /Size 5 /Prev %zu>>\nstartxref\n%zu\n%%%%EOF\n",
                b.Offset(1), prev, at);
  auto doc = Open(b.Raw(table).bytes());
  ASSERT_TRUE(doc);
  // The table must have been read as written. A scan would not know the free entries, and the
  // checks below would then test something else.
  EXPECT_FALSE(doc->xref_rebuilt());
  EXPECT_EQ(doc->repairs().page_tree_rebuilt_from, (std::vector<uint32_t>{3}));
  EXPECT_EQ(PageNumbers(*doc), (std::vector<uint32_t>{3}));
}

// Two bytes ahead of the first object: no offset of the file points at
// its object any more, so the reader rebuilds the table by scanning.
std::string Shifted(const PdfBuilder& b) {
  std::string bytes = b.bytes();
  // The startxref number is left as it was, so it too falls two bytes short of its table.
  return bytes.insert(b.Offset(1), "x\n");
}

TEST(RepairPageTreeTest, AScannedTableRebuildsTheTreeOnlyInAFileOfOneRevision) {
  // One revision: the scan's page objects are every page the file has.
  PdfBuilder one;
  one.Obj(1, "<</Type /Catalog>>");
  one.Obj(3, "<</Type /Page /MediaBox [0 0 10 10]>>");
  one.Obj(4, "<</Type /Page /MediaBox [0 0 10 10]>>");
  one.ClassicXref("/Root 1 0 R /Size 5");
  auto doc = Open(Shifted(one));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->xref_rebuilt());
  EXPECT_EQ(doc->repairs().page_tree_rebuilt_from, (std::vector<uint32_t>{3, 4}));
  EXPECT_FALSE(doc->repairs().page_tree_left_lost);

  // An update then loses the tree and frees page 4: the scan sees page 4's
  // body and no free entry, so no tree is built from what it found.
  PdfBuilder two;
  two.Obj(1, "<</Type /Catalog /Pages 2 0 R>>");
  two.Obj(2, "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2>>");
  two.Obj(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>>");
  two.Obj(4, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Secret (redacted)>>");
  two.ClassicXref("/Root 1 0 R /Size 5");
  const size_t prev = two.last_xref();
  // The new catalog has no /Pages at all. The old tree, object 2, is not freed, but nothing leads
  // to it any more.
  two.Obj(1, "<</Type /Catalog>>");
  const size_t at = two.size();
  char table[256];
  std::snprintf(table, sizeof table,
                "xref\n1 1\n%010zu 00000 n \n4 1\n0000000000 00001 f \n"
                "trailer\n<</Root 1 0 R /Size 5 /Prev %zu>>\nstartxref\n%zu\n%%%%EOF\n",
                two.Offset(1), prev, at);
  two.Raw(table);
  doc = Open(Shifted(two));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->xref_rebuilt());
  EXPECT_EQ(doc->repairs().page_tree_rebuilt_from, std::vector<uint32_t>{});
  // Tells a tree that was given up on purpose from a file that simply has no page objects. The
  // document still opens, with no pages.
  EXPECT_TRUE(doc->repairs().page_tree_left_lost);
  EXPECT_EQ(PageNumbers(*doc), std::vector<uint32_t>{});
}

}  // namespace
}  // namespace brisven::pdfcore
