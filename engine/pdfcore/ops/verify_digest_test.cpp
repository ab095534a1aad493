/*
 * Builds small PDFs in memory, runs the digest walk over them and compares either the plain text
 * fed to the hash or the finished SHA-256 values. The plain text pins the exact canonical bytes;
 * the hashes show which edits count and which do not. Each test starts from the same default set
 * of object bodies and swaps one or two of them, so a difference can be traced to a single object.
 */
#include "engine/pdfcore/ops/verify_digest.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/testing/pdf_builder.h"

namespace brisven::pdfcore {
namespace {

using testing::Deflate;
using testing::PdfBuilder;
using testing::StreamBody;

// Stands in for the running SHA-256 and keeps the input readable. Blocks are appended in arrival
// order, so how the walk splits its output does not matter.
class TextInput final : public DigestInput {
 public:
  void Add(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Object bodies that a test may replace before Build. The references inside them rely on the fixed
// numbers Build assigns: 2 is the page tree, 3 the page, 4 the content, 5 the XMP and 6 the
// information dictionary.
struct Parts {
  std::string catalog = "<</Type /Catalog /Pages 2 0 R /Metadata 5 0 R>>";
  std::string page = "<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792.5] /Contents 4 0 R>>";
  std::string content = StreamBody("", "0 g");
  std::string xmp = StreamBody("/Type /Metadata /Subtype /XML", "<x/>");
  std::string info = "<</Title (A\\(b\\)) /Producer (p) /Brisven_X (own)>>";
};

std::string Build(const Parts& p) {
  PdfBuilder b;
  b.Obj(1, p.catalog)
      .Obj(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>")
      .Obj(3, p.page)
      .Obj(4, p.content)
      .Obj(5, p.xmp)
      .Obj(6, p.info);
  return b.ClassicXref("/Size 7 /Root 1 0 R /Info 6 0 R");
}

// The same document under other object numbers, keys in another order,
// strings in hex, the content compressed and the XMP elsewhere.
std::string BuildRenumbered() {
  PdfBuilder b;
  b.Obj(9, "<</Count 1 /Kids [12 0 R] /Type /Pages>>")
      .Obj(10, "<</Pages 9 0 R /Metadata 11 0 R /Type /Catalog /Extensions <</ADBE 1>>>>")
      .Obj(11, StreamBody("/Subtype /XML /Type /Metadata", "<x/>"))
      .Obj(12, "<</MediaBox [0 0 612 792.5] /Contents 13 0 R /Type /Page /Parent 9 0 R>>")
      .Obj(13, StreamBody("/Filter /FlateDecode", Deflate("0 g")))
      .Obj(14, "<</Producer (q) /Title <41286229>>>");
  // The size is one past the highest object number, 14. The producer also differs from the default
  // document, which must not matter because the walk skips that key.
  return b.ClassicXref("/Size 15 /Root 10 0 R /Info 14 0 R");
}

std::pair<std::string, std::string> Inputs(const std::string& pdf) {
  auto doc = Document::ReadBytes(pdf);
  EXPECT_TRUE(doc) << doc.error().text();
  TextInput document, metadata;
  // The prefix makes the walk drop /Brisven_X from the metadata text.
  auto st = WriteVerifyDigestInputs(**doc, "Brisven_", document, metadata);
  EXPECT_TRUE(st) << st.error().text();
  return {document.text, metadata.text};
}

VerifyDigests Digests(const std::string& pdf) {
  auto doc = Document::ReadBytes(pdf);
  EXPECT_TRUE(doc) << doc.error().text();
  auto d = ComputeVerifyDigests(**doc, "Brisven_");
  EXPECT_TRUE(d) << d.error().text();
  // On failure the expectation above has already recorded the error; two empty strings let the
  // test run on.
  return d.value_or(VerifyDigests{});
}

TEST(VerifyDigestTest, CanonicalWalkOfASmallDocument) {
  auto [document, metadata] = Inputs(Build(Parts{}));
  // Ordinals follow first meeting, not object numbers. Keys come out sorted, so the catalog's
  // /Metadata is met before /Pages: object 5 becomes 2 and object 2 becomes 3. The page is then 4
  // and its content 5. The metadata stream leaves only an M here.
  EXPECT_EQ(document,
            "O1;</8:MetadataR2;/5:PagesR3;/4:Type/7:Catalog>"
            "O2;M"
            "O3;</5:Counti1;/4:Kids[R4;]/4:Type/5:Pages>"
            "O4;</8:ContentsR5;/8:MediaBox[i0;i0;i612;d792.500000;]/6:ParentR3;/4:Type/4:Page>"
            "O5;S<>D3:0 g");
  // The escaped title is counted after unescaping, hence 4 bytes for A(b). The XMP bytes follow
  // the information entries because they are held back until the walk ends.
  EXPECT_EQ(metadata, "</5:Title(4:A(b)>X4:<x/>");
}

TEST(VerifyDigestTest, SameDocumentWrittenOtherwiseGivesTheSameDigests) {
  const VerifyDigests a = Digests(Build(Parts{}));
  const VerifyDigests b = Digests(BuildRenumbered());
  EXPECT_EQ(a.document, b.document);
  EXPECT_EQ(a.metadata, b.metadata);
  EXPECT_EQ(a.document.size(), 64u);
}

TEST(VerifyDigestTest, EachChangeMovesTheDigestItBelongsTo) {
  const VerifyDigests base = Digests(Build(Parts{}));
  struct Case {
    const char* what;
    Parts parts;
    bool document_changes;
    bool metadata_changes;
  };
  // Each case keeps the default parts and overrides one, and names which of the two digests has to
  // move.
  std::vector<Case> cases(6);
  cases[0] = {"content byte", {}, true, false};
  cases[0].parts.content = StreamBody("", "1 g");
  cases[1] = {"page number", {}, true, false};
  // Changing 792.5 to 792 turns the token d792.500000; into i792; in the document text.
  cases[1].parts.page = "<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R>>";
  cases[2] = {"title", {}, false, true};
  cases[2].parts.info = "<</Title (other) /Producer (p) /Brisven_X (own)>>";
  cases[3] = {"xmp", {}, false, true};
  cases[3].parts.xmp = StreamBody("/Type /Metadata /Subtype /XML", "<y/>");
  cases[4] = {"own entries and rewrite dates", {}, false, false};
  // Three differences at once, all in skipped keys: /Producer is gone, /ModDate is new and the
  // prefixed entry has another value.
  cases[4].parts.info = "<</Title (A\\(b\\)) /ModDate (D:1) /Brisven_X (changed)>>";
  cases[5] = {"catalog extensions", {}, false, false};
  cases[5].parts.catalog = "<</Type /Catalog /Pages 2 0 R /Metadata 5 0 R /Extensions <<>>>>";
  for (const Case& c : cases) {
    const VerifyDigests d = Digests(Build(c.parts));
    EXPECT_EQ(d.document != base.document, c.document_changes) << c.what;
    EXPECT_EQ(d.metadata != base.metadata, c.metadata_changes) << c.what;
  }
}

TEST(VerifyDigestTest, StreamTheToolkitCannotDecodeIsTakenAsStored) {
  Parts p;
  p.content = StreamBody("/Filter [/FlateDecode /DCTDecode]", Deflate("jpeg"));
  auto [document, metadata] = Inputs(Build(p));
  // Flate is undone and DCTDecode stays, so the text lists the remaining filter, n for its absent
  // parameters, and the 4 inflated bytes.
  EXPECT_NE(document.find("O5;S<>U[/9:DCTDecode][n]D4:jpeg"), std::string::npos) << document;
  p.content = StreamBody("/Filter /FlateDecode", "not zlib");
  std::tie(document, metadata) = Inputs(Build(p));
  // A failed decode falls back to the stored form: the whole filter list and the 8 raw bytes.
  EXPECT_NE(document.find("O5;S<>U[/11:FlateDecode][n]D8:not zlib"), std::string::npos) << document;
}

TEST(VerifyDigestTest, TheCallersCheckCanEndTheWalkAndTheErrorsTellWhy) {
  // A check that refuses ends the walk with its own error, before any
  // object is read.
  auto doc = Document::ReadBytes(Build(Parts{}));
  ASSERT_TRUE(doc) << doc.error().text();
  int calls = 0;
  auto stopped = ComputeVerifyDigests(**doc, "Brisven_", [&]() -> base::Status {
    ++calls;
    return base::Fail("stop here");
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "stop here");
  EXPECT_EQ(calls, 1);
  // A check that lets it run does not change the digests.
  auto checked = ComputeVerifyDigests(**doc, "Brisven_", [] { return base::Status{}; });
  ASSERT_TRUE(checked) << checked.error().text();
  EXPECT_EQ(checked->document, Digests(Build(Parts{})).document);
  // A catalog written in the trailer itself is no catalog to the walk, and
  // the error is not the one for the decoding limit.
  PdfBuilder b;
  b.Obj(2, "<</Type /Pages /Kids [] /Count 0>>");
  auto direct = Document::ReadBytes(b.ClassicXref("/Size 3 /Root <</Type /Catalog /Pages 2 0 R>>"));
  ASSERT_TRUE(direct) << direct.error().text();
  auto none = ComputeVerifyDigests(**direct, "Brisven_");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "document has no catalog");
  // The payload type, not the message, is what lets a caller tell the limit error from others.
  EXPECT_EQ(none.error().Find<VerifyDecodeLimitExceeded>(), nullptr);
}

}  // namespace
}  // namespace brisven::pdfcore
