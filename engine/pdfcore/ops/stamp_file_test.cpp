#include "engine/pdfcore/ops/stamp_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/base/temporaries_testing.h"
#include "engine/base/text.h"
#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/ops/content_number.h"
#include "engine/pdfcore/ops/page_rotation.h"
#include "engine/pdfcore/ops/stamp_layout.h"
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

const base::FixedClock kClock(base::FromCivilUtc(2026, 3, 1, 14, 5, 6), 3600);

// Serialised, with the spacing before ">>" taken out to keep the
// expectations readable.
std::string Pdf(const Object& v) {
  std::string s = syntax::ToPdf(v);
  for (size_t at; (at = s.find(" >>")) != std::string::npos;) s.erase(at, 1);
  return s;
}

TextStampSettings Grey(std::string text) {
  TextStampSettings s;
  s.text = std::move(text);
  s.opacity = 0.75;
  s.offset_y = 20;
  return s;
}

// 1 catalog (with `catalog_extra`), 2 tree, pages 3.. each with its own
// content stream drawing "Body" and the font at the end.
std::string Pages(int n, const std::string& catalog_extra = "") {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>"};
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  const std::string font = std::to_string(3 + 2 * n) + " 0 R";
  for (int i = 0; i < n; ++i) {
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents " +
                     std::to_string(4 + 2 * i) + " 0 R /Resources << /Font << /F1 " + font +
                     " >> >> >>");
    bodies.push_back(StreamBody("", "BT /F1 12 Tf 20 150 Td (Body) Tj ET"));
  }
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return BuildPdf(bodies, "/Root 1 0 R");
}

class StampFileTest : public ::testing::Test {
 protected:
  // Stamps `pdf` and reads the result back.
  std::unique_ptr<Document> Stamp(const std::string& pdf, const TextStampSettings& settings,
                                  std::vector<std::string> selection = {}) {
    EXPECT_TRUE(base::WriteWholeFile(in_, pdf, 0644));
    base::SeededRandom random(1);
    auto st = StampTextFile(in_, out_, selection, settings, DefaultWriteConfig(), kClock, random);
    EXPECT_TRUE(st) << st.error().text();
    return ReadBack();
  }

  std::unique_ptr<Document> ReadBack() {
    written_ = *base::ReadWholeFile(out_);
    auto doc = OpenDocument(out_);
    EXPECT_TRUE(doc) << doc.error().text();
    return doc ? std::move(*doc) : nullptr;
  }

  static const Dict& Page(Document& doc, size_t i) {
    auto pages = CollectPages(doc);
    return *doc.Get((*pages)[i]).AsDict();
  }
  static std::string Content(Document& doc, const Object& ref) {
    auto d = doc.DecodeStream(*doc.Resolve(ref).AsStream());
    return d ? d->data : "(undecodable)";
  }
  // The page's content streams, decoded and joined, as a reader runs them.
  static std::string PageContent(Document& doc, size_t page) {
    const Object& contents = Page(doc, page).Get("Contents");
    const Array* list = doc.Resolve(contents).AsArray();
    if (list == nullptr) return Content(doc, contents);
    std::string joined;
    for (const Object& stream : *list) joined += Content(doc, stream);
    return joined;
  }
  static const Dict& Resource(Document& doc, size_t page, const char* category) {
    return *doc.Resolve(doc.Resolve(Page(doc, page).Get("Resources")).AsDict()->Get(category))
                .AsDict();
  }

  ScratchDir dir_{"stamp-file"};
  std::string in_ = dir_ / "in.pdf", out_ = dir_ / "out.pdf";
  std::string written_;
};

TEST_F(StampFileTest, OneStampInFull) {
  auto doc = Stamp(Pages(1), Grey("Label (1)"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(written_.substr(0, 9), "%PDF-1.7\n");
  EXPECT_TRUE(doc->uses_xref_streams());
  EXPECT_TRUE(doc->uses_object_streams());

  // The page's own stream is written as it was read, between a stream
  // that opens the saved state and one that closes it and draws the stamp.
  const StampBlock block = LayoutStampBlock({"Label (1)"}, 12);
  const Point at = PlaceStampBlock(block, {0, 0, 300, 300}, StampAnchor::BottomCenter, 0, 20);
  const Array& contents = *doc->Resolve(Page(*doc, 0).Get("Contents")).AsArray();
  ASSERT_EQ(contents.size(), 3u);
  EXPECT_EQ(Content(*doc, contents[0]), "q\n");
  const StreamRep& own = *doc->Resolve(contents[1]).AsStream();
  EXPECT_EQ(own.data.view(), "BT /F1 12 Tf 20 150 Td (Body) Tj ET");
  EXPECT_FALSE(own.dict.Has("Filter"));
  EXPECT_EQ(Content(*doc, contents[2]), PageContentSuffix(at, "GS0", "Fm0"));

  const Dict& gs = Resource(*doc, 0, "ExtGState");
  EXPECT_EQ(Pdf(doc->Resolve(gs.Get("GS0"))), "<</CA 0.75 /Type /ExtGState /ca 0.75>>");

  const Dict& xobjects = Resource(*doc, 0, "XObject");
  const Object& form = doc->Resolve(xobjects.Get("Fm0"));
  ASSERT_EQ(form.kind(), Kind::Stream);
  const Dict& fd = form.AsStream()->dict;
  EXPECT_EQ(Pdf(fd.Get("Subtype")), "/Form");
  EXPECT_EQ(Pdf(fd.Get("BBox")), "[0 0 " + FormatContentNumber(block.width) + " 13.872]");
  EXPECT_EQ(Pdf(fd.Get("Matrix")), "[1 0 0 1 0 0]");
  EXPECT_EQ(Pdf(fd.Get("Filter")), "/FlateDecode");
  const Dict& fres = *doc->Resolve(fd.Get("Resources")).AsDict();
  EXPECT_EQ(Pdf(fres.Get("ProcSet")), "[/PDF /Text /ImageB /ImageC /ImageI]");
  EXPECT_EQ(Pdf(doc->Resolve(doc->Resolve(fres.Get("Font")).AsDict()->Get("F1"))),
            "<</BaseFont /Helvetica /Encoding /WinAnsiEncoding /Subtype /Type1 /Type /Font>>");
  EXPECT_EQ(Content(*doc, xobjects.Get("Fm0")), BuildStampForm(block, StampStyle{}).content);

  // The form sits in a new "Watermark" group, on by default.
  const Object& oc = fd.Get("OC");
  ASSERT_TRUE(oc.AsRef());
  EXPECT_EQ(Pdf(doc->Resolve(oc)),
            "<</Name (Watermark) /Type /OCG /Usage <</Export <</ExportState /ON>> /PageElement "
            "<</Subtype /FG>> /Print <</PrintState /ON>> /View <</ViewState /ON>>>>>>");
  const Dict& props = *doc->Resolve(doc->Catalog().AsDict()->Get("OCProperties")).AsDict();
  const std::string group = Pdf(oc);
  EXPECT_EQ(Pdf(props.Get("OCGs")), "[" + group + "]");
  EXPECT_EQ(Pdf(props.Get("D")), "<</ON [" + group + "]>>");

  if (Command("qpdf --version").status == 0) {
    auto check = Command("qpdf --check " + out_);
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

// Labels every character of which Helvetica's encoding has are drawn with
// the standard font, never with an embedded one: the whole output, under a
// fixed clock and random source, is pinned by its digest. The digests are
// of this layout: each page's own content stream written as it was read,
// after the shared stream that opens the saved state and before a closing
// stream (shared by the pages whose stamp is placed alike) that restores it
// and draws the form as an artifact; one form per page text, all forms with
// one resources dictionary; one graphics state, font and optional-content
// group; every object but the streams in object streams. Any change to that
// layout, or to the bytes of any part of it, changes the digests.
TEST_F(StampFileTest, HelveticaLabelsAreByteForByteStable) {
  struct Case {
    const char* label;
    const char* sha256;
  };
  const Case cases[] = {
      {"Confidential (%p of %P)",
       "4b42cd65ef6cee5c887e37da1ac533bf774064eaaeb9793dadf6cab90b21b2db"},
      {"Caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC"
       "5 na\xC3\xAFve\\n\xE2\x80\x9Cquoted\xE2\x80\x9D",
       "465a021f885855afa15fa54042c0badac82b2a2b5a38759a6f95c4ec4db95ab2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto doc = Stamp(Pages(2), Grey(c.label));
    ASSERT_TRUE(doc);
    EXPECT_EQ(base::HexLower(base::Sha256Digest(written_)), c.sha256);
  }
}

TEST_F(StampFileTest, OneFormForAllPagesUnlessTheTextVaries) {
  auto fixed = Stamp(Pages(3), Grey("Confidential"));
  ASSERT_TRUE(fixed);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(Resource(*fixed, i, "XObject").Get("Fm0"), Resource(*fixed, 0, "XObject").Get("Fm0"));
    EXPECT_EQ(Resource(*fixed, i, "ExtGState").Get("GS0"),
              Resource(*fixed, 0, "ExtGState").Get("GS0"));
  }

  // A placeholder that comes out the same on every page still shares.
  auto same = Stamp(Pages(3), Grey("%P pages, %t"));
  ASSERT_TRUE(same);
  EXPECT_EQ(Resource(*same, 2, "XObject").Get("Fm0"), Resource(*same, 0, "XObject").Get("Fm0"));

  auto varying = Stamp(Pages(3), Grey("Page %p of %P"));
  ASSERT_TRUE(varying);
  for (size_t i = 0; i < 3; ++i) {
    const Object& form = Resource(*varying, i, "XObject").Get("Fm0");
    EXPECT_NE(Content(*varying, form).find("(Page " + std::to_string(i + 1) + " of 3) Tj"),
              std::string::npos);
    if (i > 0) {
      const Object& first = Resource(*varying, 0, "XObject").Get("Fm0");
      EXPECT_NE(form, first);
      // What the forms draw with is one dictionary.
      const Object& resources = varying->Resolve(form).AsStream()->dict.Get("Resources");
      EXPECT_TRUE(resources.AsRef());
      EXPECT_EQ(resources, varying->Resolve(first).AsStream()->dict.Get("Resources"));
    }
    EXPECT_EQ(Resource(*varying, i, "ExtGState").Get("GS0"),
              Resource(*varying, 0, "ExtGState").Get("GS0"));
  }
}

// Pages share the streams around their own content whenever the text is
// the same: one opening stream for every upright page, one for every page
// turned the same way, one closing stream for every placement of the same
// names. Each page keeps its own stream between them.
TEST_F(StampFileTest, WrappingStreamsAreSharedBetweenPages) {
  const std::string body = "BT /F1 12 Tf 20 150 Td (Body) Tj ET";
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4 >>"};
  for (int rotate : {0, 0, 90, 90}) {
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate " +
                     std::to_string(rotate) + " /Contents " + std::to_string(bodies.size() + 2) +
                     " 0 R >>");
    bodies.push_back(StreamBody("", body));
  }
  auto doc = Stamp(BuildPdf(bodies, "/Root 1 0 R"), Grey("Page %p of %P"));
  ASSERT_TRUE(doc);
  std::vector<Array> contents;
  for (size_t i = 0; i < 4; ++i) {
    contents.push_back(*doc->Resolve(Page(*doc, i).Get("Contents")).AsArray());
    ASSERT_EQ(contents[i].size(), 3u) << "page " << i + 1;
    EXPECT_EQ(doc->Resolve(contents[i][1]).AsStream()->data.view(), body) << "page " << i + 1;
    if (i > 0) {
      EXPECT_NE(contents[i][1], contents[i - 1][1]) << "page " << i + 1;
    }
  }
  EXPECT_EQ(contents[0][0], contents[1][0]);
  EXPECT_EQ(Content(*doc, contents[0][0]), "q\n");
  EXPECT_EQ(contents[2][0], contents[3][0]);
  EXPECT_EQ(Content(*doc, contents[2][0]),
            PageContentPrefix(UnrotatePage({0, 0, 300, 400}, 90).content));
  // "Page 1 of 4" and "Page 2 of 4" are as wide, so placed alike; the
  // turned pages are wider, so their stamps sit elsewhere.
  EXPECT_EQ(contents[0][2], contents[1][2]);
  EXPECT_EQ(contents[2][2], contents[3][2]);
  EXPECT_NE(contents[0][2], contents[2][2]);
  EXPECT_NE(Resource(*doc, 0, "XObject").Get("Fm0"), Resource(*doc, 1, "XObject").Get("Fm0"));
}

TEST_F(StampFileTest, OnlySelectedPagesAreStamped) {
  struct Case {
    std::vector<std::string> selection;
    std::vector<bool> stamped;
  };
  const Case cases[] = {
      {{}, {true, true, true}},    {{"2-4"}, {false, true, true}},  {{"odd"}, {true, false, true}},
      {{"7"}, {true, true, true}}, {{"!2"}, {false, false, false}},
  };
  for (const Case& c : cases) {
    auto doc = Stamp(Pages(3), Grey("x"), c.selection);
    ASSERT_TRUE(doc);
    for (size_t i = 0; i < 3; ++i) {
      const bool has = PageContent(*doc, i).find("/Artifact") != std::string::npos;
      EXPECT_EQ(has, c.stamped[i]) << ::testing::PrintToString(c.selection) << " page " << i + 1;
    }
    // A run that stamps nothing adds no group either.
    const bool any = c.stamped[0] || c.stamped[1] || c.stamped[2];
    EXPECT_EQ(doc->Catalog().AsDict()->Has("OCProperties"), any);
  }
}

TEST_F(StampFileTest, OwnGroupShownByEveryLayerConfiguration) {
  // The first layer is hidden by default; an alternate configuration hides
  // everything it does not list.
  const std::string layers =
      "/OCProperties << /OCGs [9 0 R 10 0 R] /D << /BaseState /OFF /ON [10 0 R] /OFF [9 0 R] "
      "/Order [9 0 R 10 0 R] >> /Configs [11 0 R << /Name (Print) /ON [9 0 R] >> 11 0 R] >>";
  const std::string pdf =
      BuildPdf({"<< /Type /Catalog /Pages 2 0 R " + layers + " >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>", "null", "null", "null",
                "null", "null", "<< /Type /OCG /Name (Layer A) >>",
                "<< /Type /OCG /Name (Layer B) >>", "<< /Name (Bare) /BaseState /OFF >>"},
               "/Root 1 0 R");
  auto doc = Stamp(pdf, Grey("x"));
  ASSERT_TRUE(doc);
  const Object& form = doc->Resolve(Resource(*doc, 0, "XObject").Get("Fm0"));
  const Object& oc = form.AsStream()->dict.Get("OC");
  const std::string g = Pdf(oc);
  EXPECT_EQ(Pdf(doc->Resolve(oc)),
            "<</Name (Watermark) /Type /OCG /Usage <</Export <</ExportState /ON>> /PageElement "
            "<</Subtype /FG>> /Print <</PrintState /ON>> /View <</ViewState /ON>>>>>>");
  const Dict& props = *doc->Resolve(doc->Catalog().AsDict()->Get("OCProperties")).AsDict();
  EXPECT_EQ(Pdf(props.Get("OCGs")), "[9 0 R 10 0 R " + g + "]");
  EXPECT_EQ(Pdf(props.Get("D")), "<</BaseState /OFF /Locked [" + g + "] /OFF [9 0 R] /ON [10 0 R " +
                                     g + "] /Order [9 0 R 10 0 R]>>");
  const Array& configs = *doc->Resolve(props.Get("Configs")).AsArray();
  ASSERT_EQ(configs.size(), 3u);
  EXPECT_EQ(Pdf(doc->Resolve(configs[0])), "<</BaseState /OFF /Name (Bare) /ON [" + g + "]>>");
  EXPECT_EQ(Pdf(configs[1]), "<</Name (Print) /ON [9 0 R " + g + "]>>");
  EXPECT_EQ(configs[2], configs[0]);
  EXPECT_EQ(Pdf(doc->Get({9, 0})), "<</Name (Layer A) /Type /OCG>>");
  EXPECT_EQ(Pdf(doc->Get({10, 0})), "<</Name (Layer B) /Type /OCG>>");
}

TEST_F(StampFileTest, NewGroupIsAddedToExistingProperties) {
  const std::string props = "/OCProperties << /OCGs [] /D << /BaseState /OFF >> >>";
  auto doc = Stamp(Pages(1, props), Grey("x"));
  ASSERT_TRUE(doc);
  const Object& form = doc->Resolve(Resource(*doc, 0, "XObject").Get("Fm0"));
  const std::string group = Pdf(form.AsStream()->dict.Get("OC"));
  EXPECT_EQ(Pdf(doc->Catalog().AsDict()->Get("OCProperties")), "<</D <</BaseState /OFF /Locked [" +
                                                                   group + "] /ON [" + group +
                                                                   "]>> /OCGs [" + group + "]>>");
}

TEST_F(StampFileTest, StampingTwiceDrawsTwice) {
  ASSERT_TRUE(Stamp(Pages(1), Grey("First")));
  base::SeededRandom random(2);
  ASSERT_TRUE(StampTextFile(out_, out_, {}, Grey("Second"), DefaultWriteConfig(), kClock, random));
  auto doc = ReadBack();
  ASSERT_TRUE(doc);
  const std::string content = PageContent(*doc, 0);
  EXPECT_NE(content.find("/GS0 gs\n/Fm0 Do"), std::string::npos) << content;
  EXPECT_NE(content.find("/GS1 gs\n/Fm1 Do"), std::string::npos) << content;
  EXPECT_EQ(content.rfind("q\nq\n", 0), 0u) << content;
  // Each run's stamp has its own group, so hiding one never hides the other.
  const Dict& xobjects = Resource(*doc, 0, "XObject");
  EXPECT_NE(doc->Resolve(xobjects.Get("Fm0")).AsStream()->dict.Get("OC"),
            doc->Resolve(xobjects.Get("Fm1")).AsStream()->dict.Get("OC"));
  const Dict& props = *doc->Resolve(doc->Catalog().AsDict()->Get("OCProperties")).AsDict();
  EXPECT_EQ(doc->Resolve(props.Get("OCGs")).AsArray()->size(), 2u);
}

// A rotated page with a measured viewport keeps its /Rotate and boxes; the
// stamp's placement undoes the rotation, so that seen on the displayed page
// it is upright, centred and 20 points up. The other rotated page is turned
// upright as usual.
TEST_F(StampFileTest, RotatedPageThatCannotTurnKeepsRotateAndTheStampTurnsBack) {
  for (int degrees : {90, 180, 270}) {
    SCOPED_TRACE(degrees);
    const std::string rotate = " /Rotate " + std::to_string(degrees);
    const std::string pdf = BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400]" + rotate +
             " /VP [<< /BBox [0 0 300 400] /Measure << /Subtype /RL >> >>] /Contents 4 0 R >>",
         StreamBody("", "0 g 10 10 50 50 re f"),
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400]" + rotate + " /Contents 4 0 R >>"},
        "/Root 1 0 R");
    ASSERT_TRUE(base::WriteWholeFile(in_, pdf, 0644));
    base::SeededRandom random(1);
    auto report =
        StampTextFile(in_, out_, {}, Grey("Confidential"), DefaultWriteConfig(), kClock, random);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(report->kept_rotation_pages, std::vector<int64_t>{1});
    auto doc = ReadBack();
    ASSERT_TRUE(doc);

    const Dict& kept = Page(*doc, 0);
    EXPECT_EQ(Pdf(kept.Get("Rotate")), std::to_string(degrees));
    EXPECT_EQ(Pdf(kept.Get("MediaBox")), "[0 0 300 400]");
    EXPECT_FALSE(kept.Has("CropBox"));
    EXPECT_EQ(Pdf(kept.Get("VP")), "[<</BBox [0 0 300 400] /Measure <</Subtype /RL>>>>]");
    const std::string content = PageContent(*doc, 0);
    // The page's own content is not moved.
    EXPECT_EQ(content.rfind("q\n0 g 10 10 50 50 re f", 0), 0u) << content;
    const size_t at = content.find("BDC\nq\n");
    ASSERT_NE(at, std::string::npos) << content;
    double cm[6];
    std::istringstream numbers(content.substr(at + 6));
    for (double& v : cm) numbers >> v;
    std::string op;
    numbers >> op;
    EXPECT_EQ(op, "cm");
    const Matrix placed{cm[0], cm[1], cm[2], cm[3], cm[4], cm[5]};
    // Seen on the displayed page: no turn, no scale, centred, 20 up.
    const Unrotation shown = UnrotatePage({0, 0, 300, 400}, degrees);
    const Matrix seen = Then(placed, shown.content);
    const double width = *doc->Resolve(Resource(*doc, 0, "XObject").Get("Fm0"))
                              .AsStream()
                              ->dict.Get("BBox")
                              .AsArray()
                              ->at(2)
                              .AsNumber();
    EXPECT_NEAR(seen.a, 1, 1e-9);
    EXPECT_NEAR(seen.b, 0, 1e-9);
    EXPECT_NEAR(seen.c, 0, 1e-9);
    EXPECT_NEAR(seen.d, 1, 1e-9);
    EXPECT_NEAR(seen.e, (shown.box.Width() - width) / 2, 1e-3);
    EXPECT_NEAR(seen.f, 20, 1e-3);

    const Dict& turned = Page(*doc, 1);
    EXPECT_FALSE(turned.Has("Rotate"));
    EXPECT_EQ(Pdf(turned.Get("MediaBox")), degrees == 180 ? "[0 0 300 400]" : "[0 0 400 300]");
  }
}

TEST_F(StampFileTest, FailuresLeaveTheFileAsItWas) {
  TextStampSettings times = Grey("x");
  times.font = "Times-Roman";
  TextStampSettings faint = Grey("x");
  faint.opacity = 1.5;
  struct Case {
    const char* name;
    std::string pdf;
    std::vector<std::string> selection;
    TextStampSettings settings;
    std::string error;
  };
  const Case cases[] = {
      {"list", Pages(3), {"1,3"}, Grey("x"), R"(invalid integer "1,3")"},
      {"lone negation", Pages(3), {"!"}, Grey("x"), R"(page selection "!" negates nothing)"},
      {"font", Pages(1), {}, times, R"(text stamp: font "Times-Roman" is not available)"},
      {"opacity", Pages(1), {}, faint, "text stamp: opacity outside 0..1"},
      {"label too long",
       Pages(3),
       {},
       Grey(std::string(5000, 'x')),
       "text stamp: the label on page 1 is longer than 4096 characters once its placeholders "
       "are filled in"},
      {"not a pdf", "hello", {}, Grey("x"), ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(base::WriteWholeFile(in_, c.pdf, 0644));
    base::SeededRandom random(1);
    auto st =
        StampTextFile(in_, in_, c.selection, c.settings, DefaultWriteConfig(), kClock, random);
    ASSERT_FALSE(st) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(st.error().text(), c.error) << c.name;
    }
    EXPECT_EQ(*base::ReadWholeFile(in_), c.pdf) << c.name;
    EXPECT_EQ(base::CountTemporariesBeside(in_), 0) << c.name;
  }
}

}  // namespace
}  // namespace brisven::pdfcore
