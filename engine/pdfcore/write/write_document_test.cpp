/*
 * Checks what a whole-document rewrite puts in its file, and that a document settled after a write
 * can stand in for reading that file back. Most tests build a small PDF in memory, save it in a
 * scratch directory, write it through WriteDocument and then inspect the reopened model or the raw
 * bytes. The settling tests take two routes to a further rewrite, one from the settled model and
 * one from the file read back, and compare the resulting bytes. Such comparisons only hold because
 * the clock, the random seeds and the stated input size are the same on both routes. The tests on
 * encrypted files need qpdf or pdftotext and are skipped without them.
 */
#include "engine/pdfcore/write/write_document.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/base/temporaries_testing.h"
#include "engine/base/text.h"
#include "engine/pdfcore/file/pdf_version.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/testing/command.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/testing/scratch_dir.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/deferred_data.h"

namespace brisven::pdfcore {
namespace {

using testing::BuildPdf;
using testing::Command;
using testing::OnePage;
using testing::ScratchDir;
using testing::StreamBody;

// The instant is 14:05:06 UTC and the zone offset 3600 seconds, so local time is 15:05:06. That is
// why the dates expected below read D:20260301150506+01'00' and not 1405.
const base::FixedClock kClock(base::FromCivilUtc(2026, 3, 1, 14, 5, 6), 3600);

// GoogleTest makes a new fixture for each test, so the directory and the kept bytes never carry
// over from one test to another. Within one test the helpers reuse fixed file names, and a second
// call replaces what the first one wrote.
class WriteDocumentTest : public ::testing::Test {
 protected:
  // A one-page document encrypted by qpdf (empty user password, AES-256),
  // read back (the reader's error when qpdf made nothing).
  base::Result<std::unique_ptr<Document>> EncryptedByQpdf(bool held) {
    const std::string plain = dir_ / "p.pdf", enc = dir_ / "e.pdf";
    // No /ID is given here. The expectations in this helper do not stop it: when a step fails, the
    // failure is recorded and the open below returns its error for the caller to assert on.
    EXPECT_TRUE(base::WriteWholeFile(plain, BuildPdf(OnePage("x"), "/Root 1 0 R"), 0644));
    EXPECT_EQ(Command("qpdf --encrypt '' owner 256 -- " + plain + " " + enc).status, 0);
    // Tests that settle the document afterwards ask for the held form; the one that only expects
    // the write to be refused reads it the ordinary way.
    return held ? OpenDocumentHeld(enc) : OpenDocument(enc);
  }
  // Writes `doc` with a classic table to `path`: what the write reports.
  WrittenDocument WritePlainly(Document& doc, const std::string& path) {
    DocumentWriteOptions opts;
    // A classic table is what SettleAsWritten requires; a write with object streams goes with
    // SettleForRewrite instead.
    opts.config.object_streams = false;
    WrittenDocument written;
    opts.written = &written;
    // No random source is passed, so the system's is used and the new identifier can differ from
    // run to run. Callers therefore compare against the very file written here, not against fixed
    // bytes.
    EXPECT_TRUE(WriteDocument(doc, path, opts, kClock));
    return written;
  }
  // `in` read holding its values, written plainly to `first` and settled
  // as written: the document a next stage takes from a property stage.
  std::unique_ptr<Document> SettledRewrite(const std::string& in, const std::string& first) {
    auto doc = OpenDocumentHeld(in);
    EXPECT_TRUE(doc) << doc.error().text();
    // A helper that returns a value cannot use the ASSERT macros, which return void, so it hands
    // back null and the caller asserts on that.
    if (!doc) return nullptr;
    WrittenDocument written = WritePlainly(**doc, first);
    // Only a plain write maps its file here, and the settled document copies value texts out of
    // that mapping later.
    EXPECT_NE(written.file, nullptr);
    EXPECT_TRUE(SettleAsWritten(**doc, written));
    return std::move(*doc);
  }
  // The bytes of the rewrite a next stage makes of `doc`: one entry added,
  // under a fixed clock and random source; `encrypted` with AES-128.
  std::string NextStageRewrite(Document& doc, bool object_streams = false, bool encrypted = false) {
    DocumentWriteOptions next;
    next.config.object_streams = object_streams;
    next.info_entries.Set("Next", Object::String("stage"));
    // The size enters the new identifier. A fixed number keeps it from depending on which route
    // the document came by, since a settled document and one read back must give equal bytes.
    next.input_size = 1234;
    if (encrypted) {
      next.new_security = [](std::string_view first_id) {
        NewEncryptionRequest request;
        request.method = CryptMethod::AESV2;
        request.user_password = "user";
        // Seeded inside the factory, so each call starts the sequence afresh and two encrypted
        // rewrites get the same key material.
        base::SeededRandom keys(6);
        return SecurityHandler::Create(request, first_id, keys);
      };
    }
    // A new generator per call, for the same reason: sharing one between two rewrites would let
    // the second continue the sequence and get another identifier.
    base::SeededRandom random(5);
    const std::string again = dir_ / "again.pdf";
    EXPECT_TRUE(WriteDocument(doc, again, next, kClock, random));
    // The bytes are read before returning, so two calls inside one comparison can share the file
    // name again.pdf.
    return base::ReadWholeFile(again).value_or("");
  }
  // Writes `pdf` through WriteDocument and reads the result back.
  std::unique_ptr<Document> Rewrite(const std::string& pdf, DocumentWriteOptions opts = {}) {
    const std::string in = dir_ / "in.pdf", out = dir_ / "out.pdf";
    EXPECT_TRUE(base::WriteWholeFile(in, pdf, 0644));
    auto doc = OpenDocument(in);
    EXPECT_TRUE(doc) << doc.error().text();
    if (!doc) return nullptr;
    // Replaces whatever input size the caller put in its options; the other options pass through
    // unchanged.
    opts.input_size = pdf.size();
    base::SeededRandom random(3);
    auto st = WriteDocument(**doc, out, opts, kClock, random);
    EXPECT_TRUE(st) << st.error().text();
    // Kept because some checks concern the file's text, such as the header or the spelling of a
    // stream's dictionary, which the reopened model does not show.
    written_ = *base::ReadWholeFile(out);
    auto back = OpenDocument(out);
    EXPECT_TRUE(back) << back.error().text();
    return back ? std::move(*back) : nullptr;
  }

  // The information dictionary must exist: the result of AsDict is dereferenced unchecked. A test
  // that expects none asks the trailer with Has instead. Use the reference only while the document
  // is alive.
  static const Dict& InfoOf(Document& d) { return *d.Resolve(d.trailer().Get("Info")).AsDict(); }

  ScratchDir dir_{"write-document"};
  // The raw bytes of the latest Rewrite in this test; a further call overwrites them.
  std::string written_;
};

// Run with a classic table and with object streams, because the number given to the new dictionary
// must not depend on how the objects are stored.
TEST_F(WriteDocumentTest, MissingInfoIsCreatedUnderTheNextFreeNumber) {
  for (bool packed : {false, true}) {
    DocumentWriteOptions opts;
    opts.config.object_streams = packed;
    auto back = Rewrite(BuildPdf(OnePage("x"), "/Root 1 0 R"), opts);
    ASSERT_TRUE(back);
    // OnePage supplies objects 1 to 5, numbered by their place in the list, so the first free
    // number is 6.
    EXPECT_EQ(back->trailer().Get("Info").AsRef(), (Ref{6, 0}));
    const Dict& info = InfoOf(*back);
    // Exactly the two dates and the producer: nothing else may slip into a dictionary the write
    // creates.
    EXPECT_EQ(info.size(), 3u);
    EXPECT_EQ(info.Get("CreationDate").bytes(), "D:20260301150506+01'00'");
    EXPECT_EQ(info.Get("ModDate").bytes(), "D:20260301150506+01'00'");
    EXPECT_EQ(info.Get("Producer").bytes(), "brisven-pdfcore 0.0.1");
    // No /ID before: both elements are the same new 16 bytes.
    const Array& id = *back->trailer().Get("ID").AsArray();
    ASSERT_EQ(id.size(), 2u);
    EXPECT_EQ(id[0], id[1]);
    // The element may be spelled as a literal or a hexadecimal string, so it is decoded by its
    // kind before its length is counted.
    EXPECT_EQ(syntax::StringBytes(id[0].bytes(), id[0].kind() == Kind::HexString).size(), 16u);
  }
}

// The sixth object plays the existing dictionary. Title must survive untouched, while Producer and
// ModDate are present beforehand so that the test sees them replaced and not merely added.
TEST_F(WriteDocumentTest, ExistingInfoKeepsItsEntriesAndIdKeepsItsFirstElement) {
  std::vector<std::string> objs = OnePage("x");
  objs.push_back("<< /Title (Old \\(title\\)) /Producer (Someone) /ModDate (D:1999) >>");
  auto back = Rewrite(BuildPdf(objs, "/Root 1 0 R /Info 6 0 R /ID [<0A0B> <0C0D>]"));
  ASSERT_TRUE(back);
  const Dict& info = InfoOf(*back);
  // bytes() gives the string as spelled in the file, so the backslashes before the parentheses are
  // still there.
  EXPECT_EQ(info.Get("Title").bytes(), "Old \\(title\\)");
  EXPECT_EQ(info.Get("Producer").bytes(), "brisven-pdfcore 0.0.1");
  EXPECT_EQ(info.Get("ModDate").bytes(), "D:20260301150506+01'00'");
  const Array& id = *back->trailer().Get("ID").AsArray();
  // The first element stays as it was even though it is only two bytes long; it is not padded or
  // renewed to match the second.
  EXPECT_EQ(id[0].bytes(), "0A0B");
  EXPECT_NE(id[1].bytes(), "0C0D");
  // 32 hexadecimal digits, which is 16 bytes.
  EXPECT_EQ(id[1].bytes().size(), 32u);
}

TEST_F(WriteDocumentTest, NewIdentifierDependsOnTimeSizeAndInfo) {
  const std::string pdf = BuildPdf(OnePage("x"), "/Root 1 0 R /ID [<01> <01>]");
  // Runs one write and returns the second identifier element. Everything but the three arguments
  // is held still, the random seed included, so a difference between two results can only come
  // from the argument that changed.
  auto second_of = [&](const base::Clock& clock, uint64_t size, const char* title) {
    const std::string in = dir_ / "id.pdf", out = dir_ / "id-out.pdf";
    EXPECT_TRUE(base::WriteWholeFile(in, pdf, 0644));
    auto doc = OpenDocument(in);
    DocumentWriteOptions opts;
    opts.input_size = size;
    if (title != nullptr) opts.info_entries.Set("Title", Object::String(title));
    base::SeededRandom random(1);
    EXPECT_TRUE(WriteDocument(**doc, out, opts, clock, random));
    auto back = OpenDocument(out);
    // Copied into a string of its own because the reopened document goes away when the lambda
    // returns.
    return std::string((*back)->trailer().Get("ID").AsArray()->at(1).bytes());
  };
  // One second after kClock, the smallest step a PDF date can show.
  const base::FixedClock later(base::FromCivilUtc(2026, 3, 1, 14, 5, 7), 3600);
  const std::string base_id = second_of(kClock, 100, nullptr);
  EXPECT_EQ(second_of(kClock, 100, nullptr), base_id);  // the same inputs, the same value
  EXPECT_NE(second_of(later, 100, nullptr), base_id);
  EXPECT_NE(second_of(kClock, 101, nullptr), base_id);
  EXPECT_NE(second_of(kClock, 100, "t"), base_id);
}

TEST_F(WriteDocumentTest, HeaderFollowsTheDeclaredVersionAndCatalogVersionGoes) {
  // The version that counts is the higher of header and catalog in these cases: 1.7 with /Version
  // /2.0 is written as 2.0. Anything below 2.0 is raised to 1.7, so 1.4 with /Version /1.6 does
  // not come out as 1.6.
  struct Case {
    const char* header;
    const char* catalog_version;
    const char* want;
  } cases[] = {
      {"1.4", "", "%PDF-1.7\n"},
      {"1.4", "/Version /1.6", "%PDF-1.7\n"},
      {"1.7", "/Version /2.0", "%PDF-2.0\n"},
      {"2.0", "", "%PDF-2.0\n"},
  };
  for (const Case& c : cases) {
    auto back = Rewrite(BuildPdf(OnePage("x", c.catalog_version), "/Root 1 0 R", c.header));
    ASSERT_TRUE(back);
    EXPECT_EQ(written_.substr(0, 9), c.want) << c.header << " " << c.catalog_version;
    // A comment line of four bytes above 127 follows the nine bytes of the header, the customary
    // sign to other programs that the file is binary. With the percent sign and the newline it
    // takes six bytes.
    EXPECT_EQ(written_.substr(9, 6), "%\xE2\xE3\xCF\xD3\n");
    // The header alone carries the version after a write; a leftover catalog entry could
    // contradict it.
    EXPECT_FALSE(back->Catalog().AsDict()->Has("Version"));
  }
}

// Three PDF 2.0 inputs: no dictionary and nothing to add, an existing dictionary, and no
// dictionary but an entry to add. None of them may gain dates or a producer.
TEST_F(WriteDocumentTest, Pdf20InfoIsNeitherCreatedNorStamped) {
  auto bare = Rewrite(BuildPdf(OnePage("x"), "/Root 1 0 R", "2.0"));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->trailer().Has("Info"));

  std::vector<std::string> objs = OnePage("x");
  objs.push_back("<< /Title (T) >>");
  auto with = Rewrite(BuildPdf(objs, "/Root 1 0 R /Info 6 0 R", "2.0"));
  ASSERT_TRUE(with);
  // Still one entry, the Title, so the write stamped nothing.
  EXPECT_EQ(InfoOf(*with).size(), 1u);

  // Entries to add: a dictionary holding only them.
  DocumentWriteOptions opts;
  opts.info_entries.Set("Brisven_X", Object::String("v"));
  auto added = Rewrite(BuildPdf(OnePage("x"), "/Root 1 0 R", "2.0"), opts);
  ASSERT_TRUE(added);
  EXPECT_EQ(InfoOf(*added).size(), 1u);
  EXPECT_EQ(InfoOf(*added).Get("Brisven_X").bytes(), "v");
}

TEST_F(WriteDocumentTest, OnlyReachableObjectsAreWrittenUnderTheirOwnNumbers) {
  // The second argument of OnePage goes into the catalog, which gives the chain 1 to 7 to 8.
  // Object 6 lies between reachable ones, so a writer that renumbered to close the gap would be
  // noticed.
  std::vector<std::string> objs = OnePage("x", "/Extra 7 0 R");
  objs.push_back("(nobody refers to me)");  // 6
  objs.push_back("[8 0 R]");                // 7
  objs.push_back("<< /Deep true >>");       // 8
  for (bool packed : {false, true}) {
    DocumentWriteOptions opts;
    opts.config.object_streams = packed;
    auto back = Rewrite(BuildPdf(objs, "/Root 1 0 R"), opts);
    ASSERT_TRUE(back);
    EXPECT_EQ(written_.find("nobody refers to me"), std::string::npos);
    // Found under its old number 8, and only because the walk followed the array in object 7.
    EXPECT_TRUE(back->Get({8, 0}).AsDict()->Get("Deep").AsBool().value_or(false));
    // The information dictionary takes 9: 6 is no longer used, but the
    // number was still taken when the document was read.
    EXPECT_EQ(back->trailer().Get("Info").AsRef(), (Ref{9, 0}));
  }
}

TEST_F(WriteDocumentTest, NewObjectsNeverTakeANumberADanglingReferenceUses) {
  // The catalog refers to 12 0 R, which does not exist; the table ends at 5.
  for (bool packed : {false, true}) {
    DocumentWriteOptions opts;
    opts.config.object_streams = packed;
    auto back = Rewrite(BuildPdf(OnePage("x", "/Missing 12 0 R"), "/Root 1 0 R"), opts);
    ASSERT_TRUE(back);
    // One above the highest number referred to, 12, and not one above the last object, 5. An
    // allocator counting only existing objects could in time hand out 12 and give the dangling
    // reference a target.
    EXPECT_EQ(back->trailer().Get("Info").AsRef(), (Ref{13, 0}));
    EXPECT_TRUE(back->Get({12, 0}).is_absent()) << "the reference must still lead nowhere";
  }
}

TEST_F(WriteDocumentTest, StreamLengthBecomesDirectAndItsObjectGoes) {
  std::vector<std::string> objs = OnePage("x");
  // Index 3 is object 4, the page's content. Its length is given by reference to object 6, the
  // value appended next: 5, the size of "BT ET".
  objs[3] = "<< /Length 6 0 R >>\nstream\nBT ET\nendstream";
  objs.push_back("5");
  auto back = Rewrite(BuildPdf(objs, "/Root 1 0 R"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Get({4, 0}).AsStream()->dict.Get("Length").AsInteger(), 5);
  // Stream objects cannot lie inside object streams, so this text appears literally in the file
  // although the default options pack the other objects.
  EXPECT_NE(written_.find("4 0 obj\n<</Length 5 >>stream\nBT ET\nendstream"), std::string::npos);
  // The length reference was the only one to object 6, so once the length is direct nothing
  // reaches it.
  EXPECT_TRUE(back->Get({6, 0}).is_absent());
}

TEST_F(WriteDocumentTest, OptimisationMergesIdenticalFontFilesAndImagesAndDropsPieceInfo) {
  const std::string image = StreamBody(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
      "/ColorSpace /DeviceGray /BitsPerComponent 8",
      "\x7F");
  const std::string other_image = StreamBody(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
      "/ColorSpace /DeviceGray /BitsPerComponent 8",
      "\x10");
  const std::string font_file = StreamBody("/Length1 4", "FONT");
  // An object's number is its index plus one. Objects 5 and 6 and objects 12 and 13 are the pairs
  // to merge; 7 has the same dictionary as 5 but another sample byte.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /PieceInfo << /App << /Private 1 >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /XObject << /A 5 0 R /B 6 0 R /C 7 0 R >> "
      "/Font << /F1 8 0 R /F2 9 0 R >> >> >>",
      StreamBody("", "q /A Do Q q /B Do Q q /C Do Q"),
      image,        // 5
      image,        // 6: same as 5
      other_image,  // 7: differs in its bytes
      "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor 10 0 R >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor 11 0 R >>",
      "<< /Type /FontDescriptor /FontName /X /FontFile2 12 0 R >>",
      "<< /Type /FontDescriptor /FontName /X /FontFile2 13 0 R >>",
      font_file,  // 12
      font_file,  // 13: same as 12
  };
  const std::string pdf = BuildPdf(objs, "/Root 1 0 R");

  // The default configuration optimises; the second half of the test switches that off for the
  // same input.
  auto merged = Rewrite(pdf);
  ASSERT_TRUE(merged);
  const Dict& xobjects =
      *merged->Get({3, 0}).AsDict()->Get("Resources").AsDict()->Get("XObject").AsDict();
  // Of two identical objects the lower number stays and references to the other are redirected, so
  // both A and B now name 5.
  EXPECT_EQ(xobjects.Get("A").AsRef(), (Ref{5, 0}));
  EXPECT_EQ(xobjects.Get("B").AsRef(), (Ref{5, 0}));
  EXPECT_EQ(xobjects.Get("C").AsRef(), (Ref{7, 0}));
  EXPECT_TRUE(merged->Get({6, 0}).is_absent());
  // Descriptor 11 is still there although it now equals descriptor 10: the merge covers font files
  // and images, not the dictionaries that point to them.
  EXPECT_EQ(merged->Get({11, 0}).AsDict()->Get("FontFile2").AsRef(), (Ref{12, 0}));
  EXPECT_TRUE(merged->Get({13, 0}).is_absent());
  EXPECT_FALSE(merged->Catalog().AsDict()->Has("PieceInfo"));

  DocumentWriteOptions plain;
  plain.config.optimize = false;
  auto kept = Rewrite(pdf, plain);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->Get({6, 0}).is_absent());
  EXPECT_FALSE(kept->Get({13, 0}).is_absent());
  EXPECT_TRUE(kept->Catalog().AsDict()->Has("PieceInfo"));
}

// A page drawing the images /A and /B, objects 5 and 6, which the caller
// appends (with whatever they refer to), and the dictionary of a small
// grey image.
std::vector<std::string> PageDrawingTwoImages() {
  return {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /XObject << /A 5 0 R /B 6 0 R >> >> >>",
      StreamBody("", "q /A Do Q q /B Do Q"),
  };
}
// Left without an outer bracket so that tests can append entries such as /SMask before StreamBody
// wraps it. Two samples of 8 bits make two bytes of data.
const std::string kGreyImage =
    "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
    "/BitsPerComponent 8";

TEST_F(WriteDocumentTest, ImagesThatBecomeIdenticalWhenTheirSoftMasksMergeMergeToo) {
  const std::string& image = kGreyImage;
  // Two soft masks of each image, one level below the other: three passes.
  std::vector<std::string> objs = PageDrawingTwoImages();
  // Only 9 and 10 are identical at first. Once 10 becomes 9, objects 7 and 8 both name 9 and
  // merge; then 5 and 6 both name 7 and merge. Each pass makes the next level equal, so a single
  // pass would leave A and B apart.
  objs.insert(objs.end(), {
                              StreamBody(image + " /SMask 7 0 R", "ab"),   // 5
                              StreamBody(image + " /SMask 8 0 R", "ab"),   // 6
                              StreamBody(image + " /SMask 9 0 R", "cd"),   // 7
                              StreamBody(image + " /SMask 10 0 R", "cd"),  // 8
                              StreamBody(image, "ef"),                     // 9
                              StreamBody(image, "ef"),                     // 10
                          });
  auto back = Rewrite(BuildPdf(objs, "/Root 1 0 R"));
  ASSERT_TRUE(back);
  const Dict& xobjects =
      *back->Get({3, 0}).AsDict()->Get("Resources").AsDict()->Get("XObject").AsDict();
  EXPECT_EQ(xobjects.Get("A").AsRef(), (Ref{5, 0}));
  EXPECT_EQ(xobjects.Get("B").AsRef(), (Ref{5, 0}));
  for (uint32_t gone : {6u, 8u, 10u}) EXPECT_TRUE(back->Get({gone, 0}).is_absent()) << gone;
  EXPECT_EQ(back->Get({7, 0}).AsStream()->dict.Get("SMask").AsRef(), (Ref{9, 0}));
}

TEST_F(WriteDocumentTest, AMergeThatStoppedAtItsPassLimitGoesOnInTheNextRewrite) {
  // Two chains of soft masks six images deep: the first write's passes
  // merge the four lowest levels, the next rewrite the two left.
  std::vector<std::string> objs = PageDrawingTwoImages();
  // Odd numbers form one chain (5, 7 and so on to 15), even numbers the other (6 to 16). The links
  // all hold the same data but name different masks, so a level can merge only after the one below
  // it has.
  for (uint32_t n = 5; n <= 14; ++n) {
    objs.push_back(StreamBody(kGreyImage + " /SMask " + std::to_string(n + 2) + " 0 R", "mm"));
  }
  objs.push_back(StreamBody(kGreyImage, "zz"));  // 15
  objs.push_back(StreamBody(kGreyImage, "zz"));  // 16
  const std::string in = dir_ / "in.pdf", first = dir_ / "first.pdf";
  ASSERT_TRUE(base::WriteWholeFile(in, BuildPdf(objs, "/Root 1 0 R"), 0644));
  auto doc = SettledRewrite(in, first);
  ASSERT_TRUE(doc);
  // Four passes remove 16, 14, 12 and 10. Objects 8 and 6 remain, so the settled document must not
  // take the merge as finished.
  EXPECT_FALSE(doc->Get({8, 0}).is_absent());  // left for the next rewrite
  auto back = OpenDocumentHeld(first);
  ASSERT_TRUE(back) << back.error().text();
  const std::string expected = NextStageRewrite(**back);
  // The settled document has to resume merging just as the file read back does. Were it to skip
  // the duplicate search, 6 and 8 would survive and the bytes would differ.
  EXPECT_EQ(NextStageRewrite(*doc), expected);
  auto merged = OpenDocumentBytes(expected);
  ASSERT_TRUE(merged) << merged.error().text();
  for (uint32_t gone : {6u, 8u}) EXPECT_TRUE((*merged)->Get({gone, 0}).is_absent()) << gone;
}

TEST_F(WriteDocumentTest, LargeImagesAreComparedWholeNotByTheirEdges) {
  const std::string dict =
      "/Type /XObject /Subtype /Image /Width 100 /Height 100 "
      "/ColorSpace /DeviceGray /BitsPerComponent 8";
  // 10000 bytes, one per sample of the 100 by 100 image.
  const std::string plain(10000, 'a');
  std::string middle = plain;
  middle[5000] = 'b';  // same first and last kilobytes
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /XObject << /A 5 0 R /B 6 0 R /C 7 0 R >> >> >>",
      StreamBody("", "q /A Do Q q /B Do Q q /C Do Q"),
      StreamBody(dict, plain),
      StreamBody(dict, middle),
      StreamBody(dict, plain),
  };
  auto back = Rewrite(BuildPdf(objs, "/Root 1 0 R"));
  ASSERT_TRUE(back);
  const Dict& xobjects =
      *back->Get({3, 0}).AsDict()->Get("Resources").AsDict()->Get("XObject").AsDict();
  EXPECT_EQ(xobjects.Get("A").AsRef(), (Ref{5, 0}));
  // Object 6 shares its dictionary, length, beginning and end with 5. Only the byte at offset 5000
  // keeps them apart, and merging them would replace one picture with another.
  EXPECT_EQ(xobjects.Get("B").AsRef(), (Ref{6, 0}));
  EXPECT_EQ(xobjects.Get("C").AsRef(), (Ref{5, 0}));
  EXPECT_EQ(back->Get({6, 0}).AsStream()->data.view(), middle);
}

TEST_F(WriteDocumentTest, NewSecurityEncryptsAPlainDocumentWithTheWrittenFirstId) {
  if (!testing::HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
  for (bool packed : {false, true}) {
    std::string seen_first_id;
    DocumentWriteOptions opts;
    opts.config.object_streams = packed;
    opts.info_entries.Set("Brisven_Secret", Object::String("hidden value"));
    // The handler cannot be made beforehand: it needs the first identifier element, which is
    // settled during the write. The lambda records what it was given so that the test can compare
    // it with the input's /ID.
    opts.new_security = [&](std::string_view first_id) {
      seen_first_id = first_id;
      NewEncryptionRequest request;
      request.method = CryptMethod::AESV2;
      request.user_password = "user";
      request.owner_password = "owner";
      request.permissions = -3901;
      base::SeededRandom random(5);
      return SecurityHandler::Create(request, first_id, random);
    };
    const std::string in = dir_ / "plain.pdf", out = dir_ / "sealed.pdf";
    ASSERT_TRUE(
        base::WriteWholeFile(in,
                             BuildPdf(OnePage("Sealed text"),
                                      "/Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00>]"),
                             0644));
    auto doc = OpenDocument(in);
    ASSERT_TRUE(doc);
    base::SeededRandom random(9);
    ASSERT_TRUE(WriteDocument(**doc, out, opts, kClock, random));
    // The factory receives the decoded 16 bytes, not their hexadecimal spelling, hence the
    // conversion before comparing.
    EXPECT_EQ(base::HexLower(seen_first_id), "00112233445566778899aabbccddeeff");
    auto check = Command("qpdf --check --password=user " + out);
    EXPECT_EQ(check.status, 0) << check.out;
    // Reading the text back with the user password shows that the keys derived in the write match
    // what another program derives from the file.
    EXPECT_NE(Command("pdftotext -upw user " + out + " -").out.find("Sealed text"),
              std::string::npos);
    EXPECT_NE(Command("qpdf --password=user --show-object=trailer " + out).out.find("/Encrypt"),
              std::string::npos);
    const std::string bytes = *base::ReadWholeFile(out);
    // The entry was set through the options, so finding it in the clear would mean that added
    // entries bypass encryption.
    EXPECT_EQ(bytes.find("hidden value"), std::string::npos);
    EXPECT_EQ(bytes.find("Sealed text"), std::string::npos);
  }
}

TEST_F(WriteDocumentTest, AlreadyEncryptedDocumentIsNotEncryptedAgain) {
  if (!testing::HaveOracles()) GTEST_SKIP() << "qpdf missing";
  const std::string out = dir_ / "o.pdf";
  auto doc = EncryptedByQpdf(false);
  ASSERT_TRUE(doc) << doc.error().text();
  DocumentWriteOptions opts;
  // Fails with a message of its own, so the error text checked below also tells whether the
  // factory was called.
  opts.new_security = [](std::string_view) -> base::Result<SecurityHandler> {
    return base::Fail("must not be asked");
  };
  auto st = WriteDocument(**doc, out, opts, kClock);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "document is already encrypted");
  // The refusal must leave neither a file at the target nor a temporary beside it.
  EXPECT_FALSE(base::PathExists(out));
  EXPECT_EQ(base::CountTemporariesBeside(out), 0);
}

// Everything a later stage can see of a document: the header version, the
// table's kinds, every entry in use with its value, and the trailer.
std::string ModelText(Document& d) {
  std::string out = "header " + d.header_version() + " xref-streams " +
                    std::to_string(d.uses_xref_streams()) + " object-streams " +
                    std::to_string(d.uses_object_streams()) + "\ntrailer ";
  syntax::Serialize(Object::MakeDict(d.trailer()), out);
  for (size_t i = 0; i < d.entry_count(); ++i) {
    const EntryView e = d.EntryAt(i);
    // Free entries are left out, so two documents that differ only in them give the same text.
    if (e.free) continue;
    out += "\n" + std::to_string(e.num) + " " + std::to_string(e.gen) + " kind " +
           std::to_string(static_cast<int>(e.value->kind())) + " ";
    // A stream is written as its dictionary followed by its raw data, so a difference in either
    // shows up in the comparison.
    if (const StreamRep* s = e.value->AsStream()) {
      syntax::Serialize(Object::MakeDict(s->dict), out);
      out += " data " + std::string(s->data.view());
    } else {
      syntax::Serialize(*e.value, out);
    }
  }
  return out;
}

TEST_F(WriteDocumentTest, ASettledDocumentIsWhatReadingTheWrittenFileGives) {
  std::vector<std::string> unreachable = OnePage("x", "/Extra 7 0 R");
  unreachable.push_back("(nobody refers to me)");  // 6
  unreachable.push_back("[8 0 R]");                // 7
  unreachable.push_back("<< /Deep true >>");       // 8
  unreachable.push_back("(nor to me)");            // 9, above every object kept
  std::vector<std::string> indirect_length = OnePage("x");
  indirect_length[3] = "<< /Length 6 0 R >>\nstream\nBT ET\nendstream";
  indirect_length.push_back("5");
  std::vector<std::string> wrong_length = OnePage("x");
  wrong_length[3] = "<< /Length 99 >>\nstream\nBT ET\nendstream";
  struct Case {
    const char* name;
    std::string pdf;
    bool packed_first;  // read from a file with object streams
  };
  // Each input has something that a write changes or drops, so a settled model that merely kept
  // what was read would differ from the file.
  const Case cases[] = {
      {"unreachable objects", BuildPdf(unreachable, "/Root 1 0 R"), false},
      {"a length object", BuildPdf(indirect_length, "/Root 1 0 R"), false},
      {"a wrong length", BuildPdf(wrong_length, "/Root 1 0 R"), false},
      {"a dangling reference",
       BuildPdf(OnePage("x", "/Missing 12 0 R"), "/Root 1 0 R /Custom (kept only as read)"), false},
      {"a catalog declaring 2.0", BuildPdf(OnePage("x", "/Version /2.0"), "/Root 1 0 R"), false},
      {"object streams", BuildPdf(unreachable, "/Root 1 0 R /Info 8 0 R"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir_ / "in.pdf", out = dir_ / "out.pdf";
    ASSERT_TRUE(base::WriteWholeFile(in, c.pdf, 0644));
    if (c.packed_first) {
      auto packed = OpenDocument(in);
      ASSERT_TRUE(packed) << packed.error().text();
      DocumentWriteOptions opts;
      // Written over its own input: the new file is renamed into place only at the end, so the
      // document being read is not overwritten midway. The default options produce the object
      // streams that the case needs.
      ASSERT_TRUE(WriteDocument(**packed, in, opts, kClock));
    }
    auto doc = OpenDocumentHeld(in);
    ASSERT_TRUE(doc) << doc.error().text();
    ASSERT_EQ((*doc)->uses_object_streams(), c.packed_first);
    // Asked before the write, which removes the catalog's /Version and so would lose the
    // declaration of 2.0.
    const bool pdf2 = DeclaredVersion(**doc) >= PdfVersion{2, 0};
    WrittenDocument written = WritePlainly(**doc, out);
    EXPECT_EQ(written.pdf2, pdf2);
    ASSERT_TRUE(SettleAsWritten(**doc, written));
    auto back = OpenDocumentHeld(out);
    ASSERT_TRUE(back) << back.error().text();
    // Compared before the rewrites that follow, because writing changes a document's catalog,
    // trailer and information dictionary.
    EXPECT_EQ(ModelText(**doc), ModelText(**back));
    // And the next rewrite gives the same bytes from either.
    EXPECT_EQ(NextStageRewrite(**doc), NextStageRewrite(**back));
  }
}

TEST_F(WriteDocumentTest, ARewriteFromADocumentSettledAfterObjectStreamsIsTheFilesRewrite) {
  std::vector<std::string> unreachable = OnePage("x", "/Extra 7 0 R");
  unreachable.push_back("(nobody refers to me)");  // 6
  unreachable.push_back("[8 0 R]");                // 7
  unreachable.push_back("<< /Deep true >>");       // 8
  struct Case {
    const char* name;
    std::string pdf;
  };
  // PDF 2.0 without an information dictionary: the rewrite that adds
  // entries creates one, under the first number the table leaves free.
  const Case cases[] = {
      {"with an information dictionary", BuildPdf(unreachable, "/Root 1 0 R /Info 8 0 R")},
      {"PDF 2.0 without one", BuildPdf(unreachable, "/Root 1 0 R", "2.0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir_ / "in.pdf", packed = dir_ / "packed.pdf";
    ASSERT_TRUE(base::WriteWholeFile(in, c.pdf, 0644));
    auto doc = OpenDocumentHeld(in);
    ASSERT_TRUE(doc) << doc.error().text();
    const bool pdf2 = DeclaredVersion(**doc) >= PdfVersion{2, 0};
    // The defaults use object streams, so this is the packed counterpart of the preceding test,
    // settled with SettleForRewrite.
    DocumentWriteOptions opts;
    WrittenDocument written;
    opts.written = &written;
    ASSERT_TRUE(WriteDocument(**doc, packed, opts, kClock));
    ASSERT_GT(written.table_size, 0u);
    EXPECT_EQ(written.pdf2, pdf2);
    // Only rewrites are compared below, not the models: the file read back also has its object
    // streams as objects, which the settled document lacks.
    ASSERT_TRUE(SettleForRewrite(**doc, written));
    auto back = OpenDocumentHeld(packed);
    ASSERT_TRUE(back) << back.error().text();
    ASSERT_TRUE((*back)->uses_object_streams());
    EXPECT_EQ(NextStageRewrite(**doc), NextStageRewrite(**back));
  }
}

TEST_F(WriteDocumentTest, ARewriteOfASettledDocumentCopiesTheTextsOfWhatDidNotChange) {
  // The catalog gets an array with a reference, an escaped string and a real number, values whose
  // spelling could easily shift between a copied text and a serialised one.
  std::vector<std::string> objects = OnePage("x", "/Extra [6 0 R (a\\)b) 1.5]");
  objects.push_back("<< /Note <FEFF0041> /Gen 7 0 R >>");  // 6
  objects.push_back("(seven)");                            // 7
  const std::string in = dir_ / "in.pdf", first = dir_ / "first.pdf";
  ASSERT_TRUE(base::WriteWholeFile(in, BuildPdf(objects, "/Root 1 0 R"), 0644));
  auto doc = SettledRewrite(in, first);
  ASSERT_TRUE(doc);
  // Each value's text is what the file holds for it.
  for (uint32_t num : {1u, 2u, 3u, 5u, 6u, 7u}) {
    auto text = doc->WrittenTextOf(Ref{num, 0});
    ASSERT_TRUE(text) << num;
    EXPECT_EQ(*text, syntax::ToPdf(doc->Get(Ref{num, 0}))) << num;
  }
  EXPECT_FALSE(doc->WrittenTextOf(Ref{4, 0}));  // a stream
  EXPECT_FALSE(doc->WrittenTextOf(Ref{6, 1}));  // another generation

  // The same changes to the settled document and to the file read back;
  // whatever changed is written from its value, the rest from its text.
  auto back = OpenDocumentHeld(first);
  ASSERT_TRUE(back) << back.error().text();
  // Both documents take the same edits in the same order, so the object added receives the same
  // number in each.
  Document* docs[2] = {doc.get(), back->get()};
  for (Document* d : docs) {
    d->GetMutable(Ref{3, 0})->AsDict()->Set("Rotate", Object::Integer(90));
    d->Set(Ref{7, 0}, Object::String("changed"));
    const Ref added = d->Add(Object::MakeArray({Object::Reference(Ref{6, 0})}));
    // Without a reference from the catalog the added array would be unreachable and left out of
    // the rewrite.
    d->GetMutable(Ref{1, 0})->AsDict()->Set("Added", Object::Reference(added));
  }
  // Objects 3 and 7 were changed, one through a mutable pointer and one by replacement, and either
  // way the old text must no longer be used. Object 6 keeps its text although the new array refers
  // to it.
  EXPECT_FALSE(doc->WrittenTextOf(Ref{3, 0}));
  EXPECT_FALSE(doc->WrittenTextOf(Ref{7, 0}));
  EXPECT_TRUE(doc->WrittenTextOf(Ref{6, 0}));
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "object streams" : "classic table");
    EXPECT_EQ(NextStageRewrite(*doc, packed), NextStageRewrite(**back, packed));
  }
  // Encrypted, only the texts of values without strings are copied: object
  // 6, unchanged, holds one and is encrypted like everything else.
  const std::string sealed = NextStageRewrite(*doc, false, true);
  // Follows the two earlier rewrites on both documents alike, so whatever those changed is the
  // same on either side.
  EXPECT_EQ(sealed, NextStageRewrite(**back, false, true));
  // The spelling of object 6's Note in the plain file. Copying that text unchanged would have put
  // an unencrypted string in an encrypted document.
  EXPECT_EQ(sealed.find("FEFF0041"), std::string::npos);
  EXPECT_NE(sealed.find("/Encrypt"), std::string::npos);
}

TEST_F(WriteDocumentTest, ARewriteOfASettledDocumentKeepsWhatItsObjectsStillReach) {
  // Object 6 is reached through the catalog, 7 through 6; 9 is named but
  // missing.
  std::vector<std::string> objects = OnePage("x", "/Extra 6 0 R /Missing 9 0 R");
  objects.push_back("<< /Next 7 0 R /Note (six) >>");  // 6
  objects.push_back("[1 2 3]");                        // 7
  const std::string in = dir_ / "in.pdf", first = dir_ / "first.pdf";
  ASSERT_TRUE(base::WriteWholeFile(in, BuildPdf(objects, "/Root 1 0 R"), 0644));
  auto dict = [](Document& d, uint32_t num) { return d.GetMutable(Ref{num, 0})->AsDict(); };
  struct Case {
    const char* name;
    std::function<void(Document&)> change;
    bool record_stands;
  };
  // The record stands while the set of references each object holds is the same, so a new string
  // or a moved key does no harm. It falls when a reference is gained or lost, a dangling one finds
  // its object, an object is freed, a stream is touched or a trailer root changes.
  const Case cases[] = {
      {"nothing changed", [](Document&) {}, true},
      {"a string changed", [&](Document& d) { dict(d, 6)->Set("Note", Object::String("new")); },
       true},
      {"a reference moved to another key",
       [&](Document& d) {
         dict(d, 6)->Erase("Next");
         dict(d, 6)->Set("Then", Object::Reference(Ref{7, 0}));
       },
       true},
      {"an object added that nothing refers to",
       [](Document& d) { d.Add(Object::String("alone")); }, true},
      {"a reference dropped", [&](Document& d) { dict(d, 6)->Erase("Next"); }, false},
      {"a reference to an object added",
       [&](Document& d) {
         const Ref added = d.Add(Object::String("new"));
         dict(d, 6)->Set("Added", Object::Reference(added));
       },
       false},
      {"an object given the number a reference names",
       [](Document& d) {
         // The catalog already names 9, so no reference changes; the new object becomes reachable
         // merely by existing.
         d.Set(Ref{9, 0}, Object::String("found"));
       },
       false},
      {"an object replaced by one that refers on",
       [](Document& d) {
         d.Set(Ref{7, 0}, Object::MakeArray({Object::Reference(Ref{5, 0})}));
       },
       false},
      {"an object freed", [](Document& d) { d.Free(7); }, false},
      {"a stream changed",
       [&](Document& d) {
         // The integer adds no reference, yet the record is expected to fall: a changed stream is
         // enough.
         d.GetMutable(Ref{4, 0})->AsStream()->dict.Set("X", Object::Integer(1));
       },
       false},
      {"the trailer's root replaced",
       [](Document& d) {
         d.trailer().Set("Info", Object::Reference(Ref{6, 0}));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inspected = SettledRewrite(in, first);
    ASSERT_TRUE(inspected);
    c.change(*inspected);
    // Asked on a document of its own, so that taking the record cannot influence the rewrite
    // compared afterwards.
    EXPECT_EQ(inspected->TakeKeptIfUnchanged().has_value(), c.record_stands);
    // Whether or not the record stands, the next rewrite is the one the
    // file read back and changed alike gives.
    auto doc = SettledRewrite(in, first);
    ASSERT_TRUE(doc);
    // Opened only now because the second SettledRewrite has just written this file anew; a copy
    // opened earlier would describe another write.
    auto back = OpenDocumentHeld(first);
    ASSERT_TRUE(back) << back.error().text();
    c.change(*doc);
    c.change(**back);
    EXPECT_EQ(NextStageRewrite(*doc), NextStageRewrite(**back));
  }
}

TEST_F(WriteDocumentTest, StreamDataLeftOutIsWhatFillingTheHolesPutsBack) {
  const std::string image(kMinDeferredBytes + 1000, 'i');
  // One byte below the threshold for leaving data out, while the large image lies 1000 bytes above
  // it. Only the latter may become a hole.
  const std::string small(kMinDeferredBytes - 1, 's');
  std::vector<std::string> objs = OnePage("x");
  objs[2] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /XObject << /A 5 0 R /B 6 0 R >> >> >>";
  const std::string dict =
      "/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8";
  objs.push_back(StreamBody(dict, image));
  objs.push_back(StreamBody(dict + " /Decode [1 0]", small));
  const std::string in = dir_ / "in.pdf";
  ASSERT_TRUE(base::WriteWholeFile(in, BuildPdf(objs, "/Root 1 0 R"), 0644));
  for (const bool object_streams : {false, true}) {
    SCOPED_TRACE(object_streams ? "object streams" : "classic table");
    // Writes the same input once whole and once with large data left out. The seed is repeated in
    // each call, so the two files can differ only in the hole.
    auto write = [&](const std::string& path, DeferredData* deferred) {
      auto doc = OpenDocumentHeld(in);
      EXPECT_TRUE(doc) << doc.error().text();
      DocumentWriteOptions opts;
      opts.config.object_streams = object_streams;
      opts.config.deferred = deferred;
      WrittenDocument written;
      opts.written = &written;
      base::SeededRandom random(3);
      EXPECT_TRUE(WriteDocument(**doc, path, opts, kClock, random));
      EXPECT_EQ(object_streams ? SettleForRewrite(**doc, written) : SettleAsWritten(**doc, written),
                true);
      return std::move(*doc);
    };
    const std::string whole = dir_ / "whole.pdf", holed = dir_ / "holed.pdf";
    auto from_whole = write(whole, nullptr);
    DeferredData deferred;
    auto from_holed = write(holed, &deferred);
    const std::string expected = base::ReadWholeFile(whole).value_or("");
    std::string bytes = base::ReadWholeFile(holed).value_or("");
    // Only the large stream's data is left out, and nothing else differs.
    ASSERT_EQ(deferred.pieces.size(), 1u);
    const DeferredPiece& piece = deferred.pieces[0];
    EXPECT_EQ(piece.data.view(), image);
    // The hole takes up as many bytes as the data, so every offset in the cross-reference table is
    // already right before it is filled.
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(bytes.substr(piece.offset, image.size()), std::string(image.size(), '\0'));
    EXPECT_EQ(expected.substr(piece.offset, image.size()), image);
    bytes.replace(piece.offset, image.size(), image);
    EXPECT_EQ(bytes, expected);
    // The settled document copies its texts from the file with holes.
    EXPECT_EQ(NextStageRewrite(*from_holed), NextStageRewrite(*from_whole));

    // Opened without O_TRUNC: everything around the hole is already in place and must stay.
    const int fd = ::open(holed.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(FillHoles(fd, holed, deferred));
    ::close(fd);
    EXPECT_EQ(base::ReadWholeFile(holed).value_or(""), expected);
    // Only into the file the data was left out of.
    const int other = ::open(whole.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // The file whole.pdf has the same size and the hole would fit at the same offset, so the
    // refusal must come from telling the files apart and not from a length check.
    auto refused = FillHoles(other, whole, deferred);
    ::close(other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "fill " + whole + ": not the file the data was left out of");
  }
}

TEST_F(WriteDocumentTest, AnEncryptedDocumentIsNotSettled) {
  if (!testing::HaveOracles()) GTEST_SKIP() << "qpdf missing";
  const std::string out = dir_ / "o.pdf";
  auto doc = EncryptedByQpdf(true);
  ASSERT_TRUE(doc) << doc.error().text();
  // The document was read decrypted but is written with its own handler again, so this plain table
  // still belongs to an encrypted file.
  WrittenDocument written = WritePlainly(**doc, out);
  // The rewrite encrypted strings and lengths anew: only the file tells.
  EXPECT_FALSE(SettleAsWritten(**doc, written));
}

}  // namespace
}  // namespace brisven::pdfcore
