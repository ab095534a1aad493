/*
 * Runs the property-writing stages one at a time on a small PDF in a scratch directory, then
 * reopens the file and compares its information dictionary, raw bytes, warnings and error codes
 * with what the stage should leave. Helpers that take a path give each call a fresh
 * WorkingDocument, so a stage starts from the disk and not from a document kept by an earlier one.
 * The last tests keep one WorkingDocument across calls instead, because the stream data left out
 * of the file lives in its memory until the file is read or completed.
 */
#include "engine/pkg/pdf/properties.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/base/held_lock.h"
#include "engine/base/temporaries_testing.h"
#include "engine/base/text.h"
#include "engine/pdfcore/ops/content_hash.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/testing/scratch_dir.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pkg/pdf/operations.h"
#include "engine/pkg/receipt/codes.h"

namespace brisven::pdf {
namespace {

// The stages on a file of their own, each reading it as a run's first
// stage would.
base::Status addMetadata(const std::string& path, const pdfcore::PropertySet& properties) {
  // The document a stage keeps in hand goes with this local at return, so what a test sees
  // afterwards comes from the file alone. The pdf:: prefix picks the real stage over this helper
  // of the same name.
  WorkingDocument working(path);
  return pdf::addMetadata(working, properties);
}
Outcome<AckResult> ApplyAcknowledgment(const std::string& path, const policy::AckConfig& cfg) {
  WorkingDocument working(path);
  return pdf::ApplyAcknowledgment(working, cfg);
}
Outcome<InvisibleLabelResult> ApplyInvisibleLabel(const std::string& path,
                                                  const policy::InvisibleLabel& cfg) {
  WorkingDocument working(path);
  return pdf::ApplyInvisibleLabel(working, cfg);
}
Outcome<ProvenanceResult> ApplyProvenance(const std::string& path,
                                          const policy::ProvenanceConfig& cfg) {
  WorkingDocument working(path);
  return pdf::ApplyProvenance(working, cfg);
}
Outcome<TamperDetectionResult> ApplyTamperDetection(const std::string& path,
                                                    const policy::TamperDetectionConfig& cfg) {
  WorkingDocument working(path);
  return pdf::ApplyTamperDetection(working, cfg);
}

// One page and an information dictionary, no cross-reference table: the
// reader finds the objects by its scan.
std::string PlainPdf() {
  pdfcore::testing::PdfBuilder b("%PDF-1.7", false);
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>")
      .Obj(4, "<< /Length 3 >>\nstream\n0 g\nendstream")
      .Obj(5, "<< /Title (Kept) /Brisven_DocumentID (old) >>");
  // Title is an entry the stages must preserve and Brisven_DocumentID one that provenance must
  // replace, so a single file shows both outcomes.
  return b.Raw("trailer\n<< /Root 1 0 R /Info 5 0 R >>\n%%EOF\n").bytes();
}
// Tests that expect no write compare the file with this byte for byte, which would also catch a
// rewrite that changed nothing of substance.
const std::string kPlainPdf = PlainPdf();

// The aliases further down give this one fixture several suite names, so each stage's tests are
// reported apart while sharing the same setup.
class WorkingFile : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a missing file.
  void SetUp() override { ASSERT_TRUE(base::WriteWholeFile(path_, kPlainPdf, 0600)); }

  // The fallback text matches no expected content, so a file that cannot be read shows up as a
  // failed comparison.
  std::string Bytes() const { return base::ReadWholeFile(path_).value_or("<unreadable>"); }

  // The information dictionary's text entries, decoded from UTF-16BE when
  // they carry the byte-order mark; raw bytes otherwise.
  std::map<std::string, std::string> Info() const {
    std::map<std::string, std::string> out;
    auto doc = pdfcore::OpenDocument(path_);
    EXPECT_TRUE(doc) << doc.error().text();
    // The expectation above has already recorded the failure. Returning an empty map lets the
    // caller's own comparisons fail too, without touching a document that does not exist.
    if (!doc) return out;
    // The reference points into the document, so it is used only while doc is alive; the returned
    // map holds copies.
    const pdfcore::Object& info = (*doc)->Resolve((*doc)->trailer().Get("Info"));
    if (info.AsDict() == nullptr) return out;
    for (const auto& e : *info.AsDict()) {
      if (e.value.kind() != pdfcore::Kind::String) continue;
      std::string raw = pdfcore::syntax::StringBytes(e.value.bytes(), false);
      // FE FF is the big-endian byte-order mark. Strings without it are kept as raw bytes and get
      // no prefix.
      if (raw.rfind("\xFE\xFF", 0) == 0) {
        std::string text;
        // Starts after the two mark bytes and takes two at a time; a lone last byte would be
        // ignored. For example, the bytes 00 E9 give the unit E9, which is appended as the UTF-8
        // bytes C3 A9.
        for (size_t i = 2; i + 1 < raw.size(); i += 2) {
          const unsigned unit =
              static_cast<unsigned char>(raw[i]) << 8 | static_cast<unsigned char>(raw[i + 1]);
          // Surrogates start at D800 and would have to be joined in pairs, which this loop does
          // not do, so such a unit fails the test instead of being decoded wrongly.
          EXPECT_LT(unit, 0xD800u) << "test decodes the Basic Multilingual Plane only";
          base::AppendUtf8(text, unit);
        }
        // The prefix records how the string was stored. An expected "utf16:true" therefore checks
        // the encoding as well as the text, while a bare "Kept" shows that an entry was carried
        // over in its old form.
        raw = "utf16:" + text;
      }
      out[std::string(e.name())] = raw;
    }
    return out;
  }

  // A header with no objects behind it: the file exists and can be read, but opening it as a
  // document fails.
  void MakeUnreadable() { ASSERT_TRUE(base::WriteWholeFile(path_, "%PDF-1.7\nbroken\n", 0600)); }

  // Declared before path_, which is built from it; members are initialized in order of
  // declaration.
  pdfcore::testing::ScratchDir dir_{"properties_test"};
  std::string path_ = dir_ / "work.pdf.tmp";
};

// Checks the shape only, since the stages run here on the system clock and the value differs from
// run to run. The whole string must match, including the prefix that marks a UTF-16 entry.
bool IsTimestamp(const std::string& s) {
  return std::regex_match(s, std::regex(R"(utf16:\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"));
}

using AddMetadataTest = WorkingFile;

TEST_F(AddMetadataTest, StoresTextStringsReplacesAndKeeps) {
  // The value has a character outside ASCII and a pair of parentheses, which delimit strings in
  // PDF syntax, so both the encoding and the escaping have to survive the round trip.
  ASSERT_TRUE(addMetadata(path_, {{"Brisven_DocumentID", "new \xC3\xA9 (x)"}, {"Plain", "true"}}));
  auto info = Info();
  EXPECT_EQ(info["Brisven_DocumentID"], "utf16:new \xC3\xA9 (x)");
  EXPECT_EQ(info["Plain"], "utf16:true");
  EXPECT_EQ(info["Title"], "Kept");
  // The input has no Producer entry, so the rewrite itself must have added it.
  EXPECT_TRUE(info.contains("Producer"));
  auto doc = pdfcore::OpenDocument(path_);
  ASSERT_TRUE(doc);
  // Later stages rely on this plain layout, in which every object is left resolved; addMetadata
  // asks for it by turning object streams off.
  EXPECT_FALSE((*doc)->uses_object_streams());
  EXPECT_FALSE((*doc)->uses_xref_streams());
}

TEST_F(AddMetadataTest, FailureLeavesTheFileAlone) {
  MakeUnreadable();
  auto st = addMetadata(path_, {{"K", "v"}});
  ASSERT_FALSE(st);
  // Reading and writing failures share this prefix, so only the start of the text is compared.
  EXPECT_EQ(st.error().text().rfind("failed to add metadata properties: ", 0), 0u);
  EXPECT_EQ(Bytes(), "%PDF-1.7\nbroken\n");
  // Unchanged bytes are not enough: a failed rewrite must not leave a temporary file next to the
  // working file either.
  EXPECT_EQ(base::CountTemporariesBeside(path_), 0);
}

using AcknowledgmentTest = WorkingFile;

TEST_F(AcknowledgmentTest, NotRequiredWritesNothing) {
  // With viewer_dependent true the stage would warn if the acknowledgment were required, so the
  // empty warning list shows that the required flag is looked at first.
  for (bool viewer_dependent : {false, true}) {
    auto [result, err] = ApplyAcknowledgment(path_, {false, "OSS_DEFAULT", viewer_dependent});
    EXPECT_FALSE(err);
    EXPECT_TRUE(result.Success);
    EXPECT_TRUE(result.Warnings.empty());
    EXPECT_EQ(Bytes(), kPlainPdf);
  }
}

TEST_F(AcknowledgmentTest, EntriesAndViewerDependentWarning) {
  struct Case {
    std::string text;
    bool viewer_dependent;
    std::string stored;
  } cases[] = {
      {"OSS_DEFAULT", true, kDefaultAcknowledgment},
      {"", false, kDefaultAcknowledgment},
      {"oss_default", false, "oss_default"},
      {"Handle with care", false, "Handle with care"},
  };
  for (const auto& c : cases) {
    // The file is not reset between cases, so each pass also has to replace the entries written by
    // the one before.
    auto [result, err] = ApplyAcknowledgment(path_, {true, c.text, c.viewer_dependent});
    ASSERT_FALSE(err) << err->text();
    EXPECT_TRUE(result.Success);
    EXPECT_FALSE(result.Error);
    auto info = Info();
    EXPECT_EQ(info["Brisven_AckRequired"], "utf16:true");
    EXPECT_EQ(info["Brisven_Acknowledgment"], "utf16:" + c.stored);
    EXPECT_EQ(info["Brisven_AckViewerDependent"],
              c.viewer_dependent ? "utf16:true" : "utf16:false");
    if (c.viewer_dependent) {
      ASSERT_EQ(result.Warnings.size(), 1u);
      EXPECT_EQ(result.Warnings[0].Code, "W003");
      EXPECT_EQ(result.Warnings[0].Message, receipt::WarningMessage("W003"));
      // Two empty strings would satisfy the comparison above, so the message is also required to
      // have content.
      EXPECT_FALSE(result.Warnings[0].Message.empty());
    } else {
      EXPECT_TRUE(result.Warnings.empty());
    }
  }
}

TEST_F(AcknowledgmentTest, FailedRewrite) {
  MakeUnreadable();
  auto [result, err] = ApplyAcknowledgment(path_, {true, "OSS_DEFAULT", true});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text().rfind("failed to add metadata properties: ", 0), 0u);
  EXPECT_FALSE(result.Success);
  ASSERT_TRUE(result.Error);
  EXPECT_EQ(result.Error->Code, "E005");
  // The failure comes back twice: as a plain error, and as a receipt error that puts the stage's
  // own wording in front of the same text.
  EXPECT_EQ(result.Error->Message, "Failed to embed acknowledgment: " + err->text());
  EXPECT_FALSE(result.Error->Details);
  // The warning was appended before the attempt.
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_EQ(result.Warnings[0].Code, "W003");
  EXPECT_EQ(base::CountTemporariesBeside(path_), 0);
}

// With a visible label next, the label's rewrite sets the entries.
TEST_F(AcknowledgmentTest, TheLabelsRewriteWritesTheEntriesInItsPlace) {
  const policy::AckConfig ack{true, "Read me", true};
  // LabelWrite carries data both ways: the entries go in with it, and the stage sets written to
  // tell whether its rewrite took place and so stored them.
  LabelWrite write;
  write.rewritten_after = true;  // a classic table, so the stamp shows
  write.entries = AcknowledgmentProperties(ack);
  WorkingDocument working(path_);
  auto [result, err] = ApplyVisibleLabel(working, {"Page %p", "footer", "all", ""}, write);
  ASSERT_FALSE(err) << err->text();
  EXPECT_TRUE(write.written);
  auto info = Info();
  EXPECT_EQ(info["Brisven_AckRequired"], "utf16:true");
  EXPECT_EQ(info["Brisven_Acknowledgment"], "utf16:Read me");
  EXPECT_EQ(info["Brisven_AckViewerDependent"], "utf16:true");
  EXPECT_EQ(info["Title"], "Kept");
  EXPECT_NE(Bytes().find("/Fm0"), std::string::npos);

  // A label that writes nothing says so, and the entries go in on their own.
  ASSERT_TRUE(base::WriteWholeFile(path_, kPlainPdf, 0600));
  // A fresh object is needed because written is already true in the first one and would hide a
  // label that failed to report back.
  LabelWrite nothing;
  nothing.entries = write.entries;
  // The file was just put back to its original bytes, while the earlier WorkingDocument may still
  // hold the labelled document, so a new one is used.
  WorkingDocument again(path_);
  auto [blank, blank_err] = ApplyVisibleLabel(again, {"", "footer", "all", ""}, nothing);
  ASSERT_FALSE(blank_err) << blank_err->text();
  EXPECT_FALSE(nothing.written);
  EXPECT_EQ(Bytes(), kPlainPdf);
  // The same WorkingDocument goes on to the second call, as in Processor::applyVisibleLabels when
  // the label reports that it wrote nothing.
  auto [embedded, embed_err] = EmbedAcknowledgment(again, ack);
  ASSERT_FALSE(embed_err) << embed_err->text();
  EXPECT_EQ(Info()["Brisven_Acknowledgment"], "utf16:Read me");
}

using InvisibleLabelTest = WorkingFile;

TEST_F(InvisibleLabelTest, DisabledWritesNothing) {
  auto [result, err] = ApplyInvisibleLabel(path_, {false, "ns"});
  EXPECT_FALSE(err);
  EXPECT_TRUE(result.Success);
  EXPECT_EQ(Bytes(), kPlainPdf);
}

TEST_F(InvisibleLabelTest, EntriesWithNamespaceDefault) {
  // The empty namespace falls back to the default. The other one has a non-ASCII character and an
  // unmatched closing parenthesis, which would end a PDF string early if it were written
  // unescaped.
  for (const std::string ns : {"", "org.example \xC3\xA9)"}) {
    auto [result, err] = ApplyInvisibleLabel(path_, {true, ns});
    ASSERT_FALSE(err) << err->text();
    EXPECT_TRUE(result.Success);
    EXPECT_TRUE(result.Warnings.empty());
    auto info = Info();
    EXPECT_EQ(info["Brisven_InvisibleLabel"], "utf16:true");
    EXPECT_EQ(info["Brisven_LabelVersion"], "utf16:1.0");
    EXPECT_EQ(info["Brisven_LabelNamespace"], "utf16:" + (ns.empty() ? "com.brisven.v1" : ns));
    EXPECT_TRUE(IsTimestamp(info["Brisven_LabelTimestamp"])) << info["Brisven_LabelTimestamp"];
  }
}

// A failed embedding is an error for this stage, unlike for provenance, where it only adds a
// warning.
TEST_F(InvisibleLabelTest, FailedRewrite) {
  MakeUnreadable();
  auto [result, err] = ApplyInvisibleLabel(path_, {true, ""});
  ASSERT_TRUE(err);
  EXPECT_FALSE(result.Success);
  ASSERT_TRUE(result.Error);
  EXPECT_EQ(result.Error->Code, "E005");
  EXPECT_EQ(result.Error->Message, "Failed to embed invisible label: " + err->text());
}

using ProvenanceTest = WorkingFile;

TEST_F(ProvenanceTest, DisabledWritesNothing) {
  auto [result, err] = ApplyProvenance(path_, {false, "d", "c"});
  EXPECT_FALSE(err);
  EXPECT_TRUE(result.Success);
  // The configured "d" and "c" are not passed through: a disabled stage reports no identifiers, so
  // the receipt gets none.
  EXPECT_EQ(result.DocumentID, "");
  EXPECT_EQ(result.CopyID, "");
  EXPECT_EQ(Bytes(), kPlainPdf);
}

TEST_F(ProvenanceTest, IdentifiersGivenOrGenerated) {
  // The generated part is a random (version 4) UUID: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  const std::regex doc_id(
      "doc-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::regex copy_id(
      "copy-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // One identifier is generated and the other given, which shows that each is settled on its own.
  auto [result, err] = ApplyProvenance(path_, {true, "auto", "batch-7"});
  ASSERT_FALSE(err);
  EXPECT_TRUE(result.Success);
  EXPECT_TRUE(std::regex_match(result.DocumentID, doc_id)) << result.DocumentID;
  EXPECT_EQ(result.CopyID, "batch-7");
  auto info = Info();
  EXPECT_EQ(info["Brisven_Version"], "utf16:1.0");
  EXPECT_EQ(info["Brisven_DocumentID"], "utf16:" + result.DocumentID);  // replaced the old one
  EXPECT_EQ(info["Brisven_CopyID"], "utf16:batch-7");
  EXPECT_TRUE(IsTimestamp(info["Brisven_Timestamp"]));
  EXPECT_EQ(info["Title"], "Kept");

  // Only the exact word "auto" or an empty string asks for a new identifier. Other spellings, even
  // with a leading space, are taken as they are.
  EXPECT_EQ(getOrGenerateDocumentID("AUTO"), "AUTO");
  EXPECT_EQ(getOrGenerateCopyID(" auto"), " auto");
  const std::string d = getOrGenerateDocumentID("");
  const std::string c = getOrGenerateCopyID("auto");
  EXPECT_TRUE(std::regex_match(d, doc_id)) << d;
  EXPECT_TRUE(std::regex_match(c, copy_id)) << c;
  // Skips "doc-" (4 characters) and "copy-" (5), so that the random parts are compared; with the
  // prefixes left on, the two would differ in any case.
  EXPECT_NE(d.substr(4), c.substr(5));
}

TEST_F(ProvenanceTest, FailedRewriteIsOnlyAWarning) {
  MakeUnreadable();
  auto [result, err] = ApplyProvenance(path_, {true, "auto", "auto"});
  EXPECT_FALSE(err);
  EXPECT_TRUE(result.Success);
  EXPECT_FALSE(result.Error);
  // The identifiers come back although the file does not hold them, and Processor::applyProvenance
  // still copies them into the receipt.
  EXPECT_EQ(result.DocumentID.rfind("doc-", 0), 0u);
  EXPECT_EQ(result.CopyID.rfind("copy-", 0), 0u);
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_EQ(result.Warnings[0].Code, "W006");
  EXPECT_EQ(result.Warnings[0].Message.rfind("Provenance IDs generated but embedding failed: "
                                             "failed to add metadata properties: ",
                                             0),
            0u)
      << result.Warnings[0].Message;
}

using TamperDetectionTest = WorkingFile;

TEST_F(TamperDetectionTest, DisabledComputesNothing) {
  // Both the algorithm and the profile are bogus, so success shows that a disabled stage does not
  // check them.
  auto [result, err] = ApplyTamperDetection(path_, {false, "md5", "bogus"});
  EXPECT_FALSE(err);
  EXPECT_TRUE(result.Success);
  EXPECT_EQ(result.ContentHash, "");
  EXPECT_EQ(Bytes(), kPlainPdf);
}

TEST_F(TamperDetectionTest, UnsupportedAlgorithm) {
  // The name is compared exactly: upper case is refused, and an empty name does not fall back to a
  // default.
  for (const std::string alg : {"SHA256", ""}) {
    auto [result, err] = ApplyTamperDetection(path_, {true, alg, "objects_only"});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "unsupported hash algorithm: " + alg);
    ASSERT_TRUE(result.Error);
    EXPECT_EQ(result.Error->Code, "E007");
    EXPECT_EQ(result.Error->Message, "Unsupported hash algorithm: " + alg);
    EXPECT_EQ(result.Error->Details, (receipt::DetailsMap{{"hash_alg", alg}}));
    EXPECT_FALSE(result.Success);
    // The refusal comes before any write, so the file keeps its original bytes.
    EXPECT_EQ(Bytes(), kPlainPdf);
  }
}

TEST_F(TamperDetectionTest, ProfilesHashTheFileAsItWasAndRecordTheirName) {
  struct Case {
    std::string profile;
    std::string recorded;
    // Each case names the hash function that its profile must agree with, so the expected digest
    // is computed independently of the stage.
    base::Result<std::string> (*expected)(const std::string&);
  } cases[] = {
      {"", "objects_only", pdfcore::HashPDFObjectsExcludingMetadata},
      {"objects_only", "objects_only", pdfcore::HashPDFObjectsExcludingMetadata},
      {"content_streams", "content_streams", pdfcore::HashPDFContentStreams},
      {"external", "external", pdfcore::HashPDFContent},
      {"something_else", "something_else", pdfcore::HashPDFObjectsExcludingMetadata},
  };
  for (const auto& c : cases) {
    // The previous pass added its entries to the file, so each case starts again from the
    // original.
    ASSERT_TRUE(base::WriteWholeFile(path_, kPlainPdf, 0600));
    // Taken before the stage runs, because embedding the hash rewrites the file. If this hash
    // fails, the word "error" cannot match a digest and the case fails.
    const std::string before = c.expected(path_).value_or("error");
    auto [result, err] = ApplyTamperDetection(path_, {true, "sha256", c.profile});
    ASSERT_FALSE(err) << err->text();
    EXPECT_TRUE(result.Success);
    EXPECT_TRUE(result.Warnings.empty());
    EXPECT_EQ(result.ContentHash, before) << c.profile;
    auto info = Info();
    EXPECT_EQ(info["Brisven_TamperDetection"], "utf16:v1");
    EXPECT_EQ(info["Brisven_ContentHash"], "utf16:" + before);
    EXPECT_EQ(info["Brisven_HashAlgorithm"], "utf16:sha256");
    EXPECT_EQ(info["Brisven_HashProfile"], "utf16:" + c.recorded);
  }
}

TEST_F(TamperDetectionTest, HashFailure) {
  MakeUnreadable();
  auto [result, err] = ApplyTamperDetection(path_, {true, "sha256", "objects_only"});
  ASSERT_TRUE(err);
  // This profile has to parse the document, so the run stops at hashing and nothing is embedded.
  // That is an error, whereas a failed embedding after a good hash is a warning.
  EXPECT_EQ(err->text().rfind("failed to read PDF context: ", 0), 0u) << err->text();
  ASSERT_TRUE(result.Error);
  EXPECT_EQ(result.Error->Code, "E007");
  EXPECT_EQ(result.Error->Message, "Failed to compute content hash: " + err->text());
  EXPECT_FALSE(result.Error->Details);
  EXPECT_EQ(result.ContentHash, "");
}

TEST_F(TamperDetectionTest, EmbeddingFailureKeepsTheHash) {
  // The external profile hashes any file; the rewrite then fails.
  MakeUnreadable();
  auto [result, err] = ApplyTamperDetection(path_, {true, "sha256", "external"});
  EXPECT_FALSE(err);
  EXPECT_TRUE(result.Success);
  // The failed rewrite left the file as it was, so hashing it now gives the digest that the stage
  // computed.
  EXPECT_EQ(result.ContentHash, pdfcore::HashPDFContent(path_).value_or("error"));
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_EQ(result.Warnings[0].Code, "W007");
  EXPECT_EQ(result.Warnings[0].Message.rfind("Content hash computed but embedding failed: "
                                             "failed to add metadata properties: ",
                                             0),
            0u)
      << result.Warnings[0].Message;
}

// A page drawing an image too large to be copied into a run's working
// file by every stage.
std::string PdfWithImage(const std::string& image) {
  pdfcore::testing::PdfBuilder b("%PDF-1.7", true);
  // The image is object 5, and the tests look it up again by that number after the rewrite.
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .Obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /XObject << /I 5 0 R >> >> >>")
      .Obj(4, pdfcore::testing::StreamBody("", "q 100 0 0 100 0 0 cm /I Do Q"))
      .Obj(5, pdfcore::testing::StreamBody("/Type /XObject /Subtype /Image /Width 256 "
                                           "/Height " +
                                               std::to_string(image.size() / 256) +
                                               " /ColorSpace /DeviceGray /BitsPerComponent 8",
                                           image));
  return b.CompleteXref("/Root 1 0 R");
}

std::string ImageBytes() {
  std::string image;
  // Repeats the letters A to W, so the data contains no zero byte and cannot be mistaken for a
  // hole in the file.
  for (size_t i = 0; i < 256 * 400; ++i) image.push_back(static_cast<char>('A' + i % 23));
  return image;
}

using DeferredDataTest = WorkingFile;

TEST_F(DeferredDataTest, AStagesRewriteLeavesLargeDataOutUntilTheFileIsRead) {
  const std::string image = ImageBytes();
  ASSERT_TRUE(base::WriteWholeFile(path_, PdfWithImage(image), 0600));
  WorkingDocument working(path_);
  // Has to come before the stage, whose rewrite decides what to leave out. The stage is then
  // called through pdf:: because the path helper would make a WorkingDocument of its own that
  // defers nothing.
  working.DeferStreamData();
  auto [result, err] = pdf::ApplyProvenance(working, {true, "auto", "auto"});
  ASSERT_FALSE(err) << err->text();
  EXPECT_TRUE(result.Warnings.empty());
  // The document in hand has the image; the file only a hole in its place.
  EXPECT_EQ(Bytes().find(image.substr(0, 64)), std::string::npos);
  // Read with the data from memory, it is what the complete file holds.
  std::string read;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The size on disk is already that of the complete file, since the hole takes up the room of the
  // missing data.
  auto st = working.ReadComplete(fd, Bytes().size(), [&](std::string_view piece) -> base::Status {
    read += piece;
    return {};
  });
  ::close(fd);
  ASSERT_TRUE(st) << st.error().text();
  // Fills the hole in the file. It must follow ReadComplete: on a file already filled, the read
  // would prove nothing about data supplied from memory.
  auto readable = working.ReadablePath();
  ASSERT_TRUE(readable) << readable.error().text();
  EXPECT_EQ(*readable, path_);
  EXPECT_EQ(read, Bytes());
  auto doc = pdfcore::OpenDocument(path_);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ((*doc)->Get({5, 0}).AsStream()->data.view(), image);
  EXPECT_EQ(Info()["Brisven_DocumentID"], "utf16:" + result.DocumentID);
  // Without DeferStreamData every byte is written at once.
  WorkingDocument whole(path_);
  auto [again, again_err] = pdf::ApplyProvenance(whole, {true, "auto", "auto"});
  ASSERT_FALSE(again_err);
  // The counterpart of the search above: the image can be found in the raw bytes when nothing is
  // deferred, so its absence there was due to the deferral.
  EXPECT_NE(Bytes().find(image), std::string::npos);
}

TEST_F(DeferredDataTest, ALockedFileReplacedBehindTheRunsBackIsNotFilled) {
  const std::string image = ImageBytes();
  ASSERT_TRUE(base::WriteWholeFile(path_, PdfWithImage(image), 0600));
  auto lock = base::HeldLock::Take(::open(path_.c_str(), O_RDWR | O_CLOEXEC), path_);
  ASSERT_TRUE(lock) << lock.error().text();
  // Ties the lock to the path, which lets the later fill notice that the file found there is no
  // longer the locked one.
  lock->NamedAt(path_);
  WorkingDocument working(path_);
  working.DeferStreamData();
  auto [result, err] = pdf::ApplyProvenance(working, {true, "auto", "auto"});
  ASSERT_FALSE(err) << err->text();
  const std::string planted = dir_ / "planted";
  // At 200,000 bytes the planted file is longer than the image, and it consists of one repeated
  // letter, so image data written into it would show in the final comparison.
  ASSERT_TRUE(base::WriteWholeFile(planted, std::string(200'000, 'p'), 0600));
  // The rename puts a different file at the path in one step, while the image is still waiting in
  // memory to be written.
  std::filesystem::rename(planted, path_);
  auto st = working.Complete();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "fill " + path_ + ": the locked file at this path was replaced or removed");
  EXPECT_EQ(Bytes(), std::string(200'000, 'p'));
}

TEST_F(DeferredDataTest, AFifoPutAtAnUnlockedPathIsNeitherWaitedOnNorWritten) {
  ASSERT_TRUE(base::WriteWholeFile(path_, PdfWithImage(ImageBytes()), 0600));
  WorkingDocument working(path_);
  working.DeferStreamData();
  auto [result, err] = pdf::ApplyProvenance(working, {true, "auto", "auto"});
  ASSERT_FALSE(err) << err->text();
  // The name has to be free first, since mkfifo fails on a path that exists.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  // An ordinary open of a FIFO for writing blocks until something opens it for reading, and
  // nothing here does, so a plain open would hang the test.
  auto st = working.Complete();  // returns rather than waiting for a reader
  ASSERT_FALSE(st);
  // With no lock on the path, it is the open that reports the failure. The system's reason after
  // the prefix is not pinned.
  EXPECT_EQ(st.error().text().rfind("open " + path_ + ": ", 0), 0u) << st.error().text();
}

}  // namespace
}  // namespace brisven::pdf
