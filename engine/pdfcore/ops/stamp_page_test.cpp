/*
 * Checks the page changes made for a stamp on small documents built in memory: turning pages
 * upright, adding resource entries, and wrapping content. The tests open a document from a list of
 * object bodies, run one operation on a page, and compare the page's dictionary with expected PDF
 * text or with a copy taken beforehand. Objects are addressed by number, so the order of the
 * bodies matters. Much of the checking is on what must stay the same, because pages in these
 * documents share resources and streams.
 */
#include "engine/pdfcore/ops/stamp_page.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/ops/page_rotation.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/validate/validate.h"

namespace brisven::pdfcore {
namespace {

using testing::BuildPdf;
using testing::StreamBody;

// The trailer names object 1 as the root, so the first body must be the catalog. A document that
// does not open gives null as well as a failed expectation, which is why callers assert the result
// before using it.
std::unique_ptr<Document> Open(const std::vector<std::string>& bodies) {
  auto doc = OpenDocumentBytes(BuildPdf(bodies, "/Root 1 0 R"));
  EXPECT_TRUE(doc) << doc.error().text();
  return doc ? std::move(*doc) : nullptr;
}

// `num` must belong to a dictionary object, since the pointer is dereferenced unchecked.
const Dict& PageOf(Document& doc, uint32_t num) { return *doc.Get(Ref{num, 0}).AsDict(); }

// Serialised, with the spacing before ">>" taken out to keep the
// expectations readable.
std::string Pdf(const Object& v) {
  std::string s = syntax::ToPdf(v);
  // Each pass takes out one space and searches again from the start, so the loop ends when no \"
  // >>\" is left and nested dictionaries are all covered.
  for (size_t at; (at = s.find(" >>")) != std::string::npos;) s.erase(at, 1);
  return s;
}

std::string Decoded(Document& doc, const Object& ref) {
  auto d = doc.DecodeStream(*doc.Resolve(ref).AsStream());
  EXPECT_TRUE(d && d->remaining.empty());
  return d ? d->data : "";
}

// 1 catalog, 2 page tree with `tree_extra`, 3 page with `page_extra`.
std::vector<std::string> BarePage(const std::string& page_extra,
                                  const std::string& tree_extra = "") {
  return {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 " + tree_extra + " >>",
          "<< /Type /Page /Parent 2 0 R " + page_extra + " >>"};
}

// Runs the rotation cases through MakePageUpright and checks both the returned values and the
// page's new entries.
TEST(MakePageUprightTest, RotatedPagesBecomeUpright) {
  struct Case {
    const char* name;
    std::string page, tree;
    PageBox box;    // as displayed afterwards
    int degrees;    // the rotation that was undone
    PageBox shown;  // the box the rotation was applied to
  };
  // In the crop box case the corners 650 850 50 50 are first put in order as 50 50 650 850, a box
  // 600 wide and 800 high. The turn swaps the sides and keeps the lower left corner, which gives
  // 50 50 850 650.
  const Case cases[] = {
      {"own 90", "/MediaBox [0 0 600 800] /Rotate 90", "", {0, 0, 800, 600}, 90, {0, 0, 600, 800}},
      {"own 180",
       "/MediaBox [0 0 600 800] /Rotate 180",
       "",
       {0, 0, 600, 800},
       180,
       {0, 0, 600, 800}},
      {"-90 is 270",
       "/MediaBox [0 0 600 800] /Rotate -90",
       "",
       {0, 0, 800, 600},
       270,
       {0, 0, 600, 800}},
      {"crop box, corners swapped",
       "/MediaBox [0 0 700 900] /CropBox [650 850 50 50] /Rotate 270",
       "",
       {50, 50, 850, 650},
       270,
       {50, 50, 650, 850}},
      {"inherited",
       "",
       "/MediaBox [0 0 600 800] /Rotate 90",
       {0, 0, 800, 600},
       90,
       {0, 0, 600, 800}},
      {"real value",
       "/MediaBox [0 0 600 800] /Rotate 90.0",
       "",
       {0, 0, 800, 600},
       90,
       {0, 0, 600, 800}},
  };
  for (const Case& c : cases) {
    auto doc = Open(BarePage(c.page, c.tree));
    ASSERT_TRUE(doc) << c.name;
    UprightPage up = MakePageUpright(*doc, Ref{3, 0});
    EXPECT_EQ(up.box, c.box) << c.name;
    // The expected matrix comes from UnrotatePage itself, so this checks that the right box and
    // angle were passed to it, not the numbers in the matrix.
    EXPECT_EQ(up.transform, UnrotatePage(c.shown, c.degrees).content) << c.name;
    const Dict& page = PageOf(*doc, 3);
    // The casts lose nothing because the boxes in the table are whole numbers; a case with
    // fractions would need another way to build this text.
    const std::string box = "[" + std::to_string(int(c.box.x0)) + " " +
                            std::to_string(int(c.box.y0)) + " " + std::to_string(int(c.box.x1)) +
                            " " + std::to_string(int(c.box.y1)) + "]";
    // Both entries must hold the displayed box, even where the page had a larger media box, as the
    // 700 by 900 one in the crop box case.
    EXPECT_EQ(Pdf(page.Get("MediaBox")), box) << c.name;
    EXPECT_EQ(Pdf(page.Get("CropBox")), box) << c.name;
    // An inherited rotation must be overridden, not merely not repeated.
    EXPECT_EQ(Pdf(page.Get("Rotate")), c.tree.empty() ? "null" : "0") << c.name;
  }
}

TEST(MakePageUprightTest, UprightPagesAreLeftAlone) {
  struct Case {
    const char* name;
    std::string page;
    PageBox box;
  };
  // The cases reach a rotation of 0 in different ways: no entry, a full turn, and 45, which is no
  // multiple of 90. The last three check the order of the boxes: crop box, then media box when the
  // crop box has only three numbers, then the default.
  const Case cases[] = {
      {"no rotate", "/MediaBox [0 0 595 842]", {0, 0, 595, 842}},
      {"rotate 360", "/MediaBox [0 0 595 842] /Rotate 360", {0, 0, 595, 842}},
      {"rotate 45 is ignored", "/MediaBox [0 0 595 842] /Rotate 45", {0, 0, 595, 842}},
      {"crop box wins", "/MediaBox [0 0 595 842] /CropBox [10 20 510 720]", {10, 20, 510, 720}},
      {"unusable crop box", "/MediaBox [0 0 595 842] /CropBox [1 2 3]", {0, 0, 595, 842}},
      {"no box at all", "", kDefaultPageBox},
  };
  for (const Case& c : cases) {
    auto doc = Open(BarePage(c.page));
    ASSERT_TRUE(doc) << c.name;
    // Has to be a copy: a reference to the page's dictionary would be compared with itself and
    // always match.
    const Dict before = PageOf(*doc, 3);
    UprightPage up = MakePageUpright(*doc, Ref{3, 0});
    EXPECT_EQ(up.box, c.box) << c.name;
    EXPECT_EQ(up.transform, Matrix{}) << c.name;
    EXPECT_EQ(PageOf(*doc, 3), before) << c.name;
  }
}

// 1 catalog, 2 tree inheriting resources 6, pages 3 4 5, 6 resources with
// GS0 and Fm0 taken (/XObject by reference, 7).
std::vector<std::string> ThreePagesSharingResources() {
  // Page 5 has direct resources of its own, which hide the inherited object 6, so GS0 and Fm0 are
  // still free there.
  return {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources 6 0 R >>",
          "<< /Type /Page /Parent 2 0 R >>",
          "<< /Type /Page /Parent 2 0 R >>",
          "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F9 8 0 R >> >> >>",
          "<< /ExtGState << /GS0 << /CA 1 >> >> /XObject 7 0 R /Font << /F1 8 0 R >> >>",
          "<< /Fm0 9 0 R /Fm1 9 0 R >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
          StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "")};
}

TEST(StampResourcesTest, InheritedSharedResourcesAreCopiedNeverChanged) {
  auto doc = Open(ThreePagesSharingResources());
  ASSERT_TRUE(doc);
  // Copies of the shared resources and of the /XObject category they refer to, for the comparison
  // after both pages are stamped.
  const Object shared_before = doc->Get(Ref{6, 0});
  const Object xobjects_before = doc->Get(Ref{7, 0});
  // The document has no objects 20 and 21. That is enough here, because Add only writes the
  // references and does not follow them.
  const Ref gs{20, 0}, form{21, 0};
  StampResources resources(*doc);

  StampNames a = resources.Add(Ref{3, 0}, gs, form);
  // GS0 is taken in object 6, and Fm0 and Fm1 in object 7, so the first free names are GS1 and
  // Fm2. Getting Fm2 shows that the category was followed through its reference.
  EXPECT_EQ(a.ext_gstate, "GS1");
  EXPECT_EQ(a.form, "Fm2");
  const Object& res3 = PageOf(*doc, 3).Get("Resources");
  ASSERT_TRUE(res3.AsRef());
  EXPECT_EQ(Pdf(doc->Get(*res3.AsRef())),
            "<</ExtGState <</GS0 <</CA 1>> /GS1 20 0 R>> /Font <</F1 8 0 R>> "
            "/XObject <</Fm0 9 0 R /Fm1 9 0 R /Fm2 21 0 R>>>>");

  // The second page inherited the same object and gets the same form: it
  // shares the new resources too.
  StampNames b = resources.Add(Ref{4, 0}, gs, form);
  EXPECT_EQ(b.ext_gstate, a.ext_gstate);
  EXPECT_EQ(b.form, a.form);
  EXPECT_EQ(PageOf(*doc, 4).Get("Resources"), res3);

  // What other pages may still use is untouched.
  EXPECT_EQ(doc->Get(Ref{6, 0}), shared_before);
  EXPECT_EQ(doc->Get(Ref{7, 0}), xobjects_before);

  // A different form on a page with the same old resources needs its own.
  auto fresh_doc = Open(ThreePagesSharingResources());
  // Needs a second document as well as a new StampResources, because pages 3 and 4 of the first
  // already point to new resources.
  StampResources other(*fresh_doc);
  other.Add(Ref{3, 0}, gs, form);
  // The old resources are the same but form 22 differs from 21, so the lookup misses and page 4
  // gets an object of its own.
  other.Add(Ref{4, 0}, gs, Ref{22, 0});
  EXPECT_NE(PageOf(*fresh_doc, 3).Get("Resources"), PageOf(*fresh_doc, 4).Get("Resources"));
}

TEST(StampResourcesTest, OwnDirectResourcesAreExtended) {
  auto doc = Open(ThreePagesSharingResources());
  ASSERT_TRUE(doc);
  StampResources resources(*doc);
  // Page 5's own dictionary has only a /Font category, so both names start at 0, and the result
  // stays direct instead of becoming a new object.
  StampNames n = resources.Add(Ref{5, 0}, Ref{20, 0}, Ref{21, 0});
  EXPECT_EQ(n.ext_gstate, "GS0");
  EXPECT_EQ(n.form, "Fm0");
  EXPECT_EQ(Pdf(PageOf(*doc, 5).Get("Resources")),
            "<</ExtGState <</GS0 20 0 R>> /Font <</F9 8 0 R>> /XObject <</Fm0 21 0 R>>>>");
}

TEST(StampResourcesTest, PageWithoutResourcesGetsSome) {
  auto doc = Open(BarePage("/MediaBox [0 0 10 10]"));
  ASSERT_TRUE(doc);
  StampResources resources(*doc);
  // Neither the page nor its parent has /Resources, so the copy starts out empty and ends up with
  // just the two new categories.
  resources.Add(Ref{3, 0}, Ref{20, 0}, Ref{21, 0});
  EXPECT_EQ(Pdf(PageOf(*doc, 3).Get("Resources")),
            "<</ExtGState <</GS0 20 0 R>> /XObject <</Fm0 21 0 R>>>>");
}

// 1 catalog, 2 tree, pages 3 and 4 with `contents3` and `contents4`, streams
// 5 6 7 and a stream 8 under a filter the toolkit does not know (which
// wrapping never needs to read).
std::vector<std::string> TwoPagesWithContents(const std::string& contents3,
                                              const std::string& contents4) {
  return {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R " + contents3 + " >>",
          "<< /Type /Page /Parent 2 0 R " + contents4 + " >>",
          StreamBody("", "A"),
          StreamBody("", "B"),
          StreamBody("", "C"),
          StreamBody("/Filter /InventedDecode", "44>")};
}

TEST(PageContentWrapperTest, OwnStreamsStayAndNewOnesGoAround) {
  struct Case {
    const char* name;
    std::string contents;
    std::vector<uint32_t> kept;  // the page's own streams, in order, between the new two
  };
  // Covers the forms /Contents can take. With no usable content, be it a missing entry, an empty
  // array or the number 42, only the two new streams are expected.
  const Case cases[] = {
      {"single stream", "/Contents 5 0 R", {5}},
      {"array of one", "/Contents [5 0 R]", {5}},
      {"array", "/Contents [5 0 R 6 0 R 7 0 R]", {5, 6, 7}},
      {"array by reference", "/Contents 9 0 R", {5, 7}},
      {"no contents", "", {}},
      {"empty array", "/Contents []", {}},
      {"contents of the wrong kind", "/Contents 42", {}},
      {"undecodable stream", "/Contents 8 0 R", {8}},
      {"undecodable among others", "/Contents [8 0 R 7 0 R]", {8, 7}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> bodies = TwoPagesWithContents(c.contents, "/Contents 5 0 R");
    // Becomes object 9, the array that the \"array by reference\" case points to; it is present in
    // every case so that the numbering stays the same.
    bodies.push_back("[5 0 R 7 0 R]");
    auto doc = Open(bodies);
    ASSERT_TRUE(doc) << c.name;
    std::vector<Object> before;
    for (uint32_t num = 5; num <= 9; ++num) before.push_back(doc->Get(Ref{num, 0}));
    PageContentWrapper wrapper(*doc);
    ASSERT_TRUE(wrapper.Wrap(Ref{3, 0}, "[\n", "\n]")) << c.name;

    const Object& contents = PageOf(*doc, 3).Get("Contents");
    ASSERT_TRUE(contents.AsArray()) << c.name << ": " << Pdf(contents);
    const Array& got = *contents.AsArray();
    ASSERT_EQ(got.size(), c.kept.size() + 2) << c.name << ": " << Pdf(contents);
    EXPECT_EQ(Decoded(*doc, got.front()), "[\n") << c.name;
    EXPECT_EQ(Decoded(*doc, got.back()), "\n]") << c.name;
    // The file's own objects end at 9, so a higher number shows that the stream was added and no
    // old one was reused.
    EXPECT_GT(got.front().AsRef()->num, 9u) << c.name << ": a new object";
    EXPECT_GT(got.back().AsRef()->num, 9u) << c.name << ": a new object";
    // The prefix stream sits at index 0, so the page's own stream i is found at i + 1.
    for (size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(Pdf(got[i + 1]), std::to_string(c.kept[i]) + " 0 R") << c.name;
    }
    // No stream is rewritten, nor the array another page could use; page 4
    // shared stream 5 and must not see page 3's wrapping.
    for (uint32_t num = 5; num <= 9; ++num) {
      EXPECT_EQ(doc->Get(Ref{num, 0}), before[num - 5]) << c.name << ": object " << num;
    }
    EXPECT_EQ(Pdf(PageOf(*doc, 4).Get("Contents")), "5 0 R") << c.name;
  }
}

TEST(PageContentWrapperTest, StreamsOfEqualTextAreShared) {
  auto doc = Open(TwoPagesWithContents("/Contents 5 0 R", "/Contents [6 0 R 7 0 R]"));
  ASSERT_TRUE(doc);
  PageContentWrapper wrapper(*doc);
  // The two pages get the same prefix and different suffixes, so three streams should be made, not
  // four.
  ASSERT_TRUE(wrapper.Wrap(Ref{3, 0}, "q\n", "\nQ one\n"));
  ASSERT_TRUE(wrapper.Wrap(Ref{4, 0}, "q\n", "\nQ two\n"));
  const Array& three = *PageOf(*doc, 3).Get("Contents").AsArray();
  const Array& four = *PageOf(*doc, 4).Get("Contents").AsArray();
  // The array entries are references, so equality here means the same object and not merely equal
  // text.
  EXPECT_EQ(three.front(), four.front());
  EXPECT_NE(three.back(), four.back());
  EXPECT_EQ(Decoded(*doc, four.back()), "\nQ two\n");

  // Wrapping again (a second stamp) nests a second pair around the first,
  // reusing the streams already made for the same text.
  ASSERT_TRUE(wrapper.Wrap(Ref{3, 0}, "q\n", "\nQ two\n"));
  // Wrapping replaced page 3's array, so it is fetched again. From front to back it holds q, q,
  // stream 5, \"Q one\" and \"Q two\": the later pair lies outside the earlier one.
  const Array& twice = *PageOf(*doc, 3).Get("Contents").AsArray();
  ASSERT_EQ(twice.size(), 5u);
  EXPECT_EQ(twice[0], four.front());
  EXPECT_EQ(twice[1], four.front());
  EXPECT_EQ(Pdf(twice[2]), "5 0 R");
  EXPECT_EQ(Decoded(*doc, twice[3]), "\nQ one\n");
  EXPECT_EQ(twice[4], four.back());
}

}  // namespace
}  // namespace brisven::pdfcore
