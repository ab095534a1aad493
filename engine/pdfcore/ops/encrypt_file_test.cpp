/*
 * Encrypts small generated PDFs in a scratch directory, then reopens the results with the engine's
 * own reader and checks the encryption dictionary, the decrypted page text and the raw bytes.
 * Other tests cover the file handling around it: what the directory holds after success and after
 * refusal, which path an error names, and the mode of the output. The fixture supplies the
 * directory and a seeded random source; inputs go through Input, which returns the path to hand to
 * EncryptFile.
 */
#include "engine/pdfcore/ops/encrypt_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/base/text.h"
#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/testing/scratch_dir.h"
#include "engine/pdfcore/unsupported.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/write_document.h"

namespace brisven::pdfcore {
namespace {

using testing::BuildPdf;
using testing::OnePage;
using testing::ScratchDir;

// A fixed time, together with the seeded random source of the fixture, keeps runs independent of
// the system clock and system randomness.
const base::FixedClock kClock(base::FromCivilUtc(2026, 3, 1, 14, 5, 6));

// The user password is empty unless a test gives one, so the tests can reopen the output with
// OpenDocument and no password.
EncryptSettings Settings(bool aes, int bits, std::string user = "", std::string owner = "o",
                         int aes256_revision = 5) {
  EncryptSettings s;
  s.aes256_revision = aes256_revision;
  s.user_password = std::move(user);
  s.owner_password = std::move(owner);
  s.use_aes = aes;
  s.key_length = bits;
  s.permissions = 0xF8C7;
  return s;
}

// Restores the file-creation mask however a test ends.
struct UmaskScope {
  // umask sets the new mask and returns the previous one in a single call. The mask belongs to the
  // whole process, so leaving it changed would affect the tests that run later.
  explicit UmaskScope(mode_t m) : old(::umask(m)) {}
  ~UmaskScope() { ::umask(old); }
  mode_t old;
};

// Keeps the permission bits and drops the file type. When stat fails the test is marked failed but
// goes on, and the zeroed struct gives mode 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::vector<std::string> Listing(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "")) {
    names.push_back(e.path().filename().string());
  }
  // directory_iterator promises no order, and the callers compare against lists in name order.
  std::sort(names.begin(), names.end());
  return names;
}

class EncryptFileTest : public ::testing::Test {
 protected:
  // Calls that keep the default name write to the same path, so each case of a table replaces the
  // input of the case before it.
  std::string Input(const std::string& pdf, const std::string& name = "in.pdf") {
    const std::string path = dir_ / name;
    EXPECT_TRUE(base::WriteWholeFile(path, pdf, 0644));
    return path;
  }

  // The first page's content, decrypted and decoded by our own reader
  // (which opens with the empty user password).
  static std::string FirstPageText(Document& doc) {
    auto pages = CollectPages(doc);
    // Empty text stands for failure here and below: callers look for a non-empty string in the
    // result, so their expectation fails instead of the test crashing.
    if (!pages || pages->empty()) return "";
    const Object& contents = doc.Resolve(doc.Get(pages->front()).AsDict()->Get("Contents"));
    auto decoded = doc.DecodeStream(*contents.AsStream());
    return decoded ? decoded->data : "";
  }

  ScratchDir dir_{"encrypt-file"};
  // The fixture is built anew for each test, so each one starts from the same seed, whatever ran
  // before it.
  base::SeededRandom random_{11};
};

TEST_F(EncryptFileTest, DictionaryPerProfileAndVersion) {
  struct Case {
    bool aes;
    int bits;
    int aes256_revision;
    std::string version;
    // The expected /R, which EncryptFile must also return.
    int64_t v, r, length;
    std::string cfm;
    // In bytes, whereas `length` above is in bits: 32 goes with 256, and 16 with 128.
    int64_t cf_length;
    // Size of /O and of /U: 48 bytes for both AES-256 revisions, 32 for revision 4.
    size_t ou_bytes;
    bool aes256_entries;
    bool adobe_extension;
  };
  // The setting and the result can differ. With setting 5, a 1.4 input gets revision 5 but a 2.0
  // input gets 6; with AES-128, setting 6 has no effect and the result is 4. Only the third row,
  // revision 6 below PDF 2.0, has to declare the Adobe extension.
  const Case cases[] = {
      {true, 256, 5, "1.4", 5, 5, 256, "AESV3", 32, 48, true, false},
      {true, 256, 5, "2.0", 5, 6, 256, "AESV3", 32, 48, true, false},
      {true, 256, 6, "1.4", 5, 6, 256, "AESV3", 32, 48, true, true},
      {true, 256, 6, "2.0", 5, 6, 256, "AESV3", 32, 48, true, false},
      {true, 128, 6, "1.6", 4, 4, 128, "AESV2", 16, 32, false, false},
      {false, 128, 5, "1.7", 4, 4, 128, "V2", 16, 32, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cfm + " " + c.version + " revision setting " +
                 std::to_string(c.aes256_revision));
    const std::string in = Input(BuildPdf(OnePage("Hello"), "/Root 1 0 R", c.version));
    const std::string out = dir_ / "out.pdf";
    auto st =
        EncryptFile(in, out, Settings(c.aes, c.bits, "", "o", c.aes256_revision), kClock, random_);
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_EQ(*st, c.r);
    const std::string bytes = *base::ReadWholeFile(out);
    // An input below 2.0 comes out with a 1.7 header even when it declared less, as the 1.4 rows
    // show.
    EXPECT_EQ(bytes.substr(0, 9), c.version == "2.0" ? "%PDF-2.0\n" : "%PDF-1.7\n");

    auto doc = OpenDocument(out);
    ASSERT_TRUE(doc) << doc.error().text();
    Document& d = **doc;
    ASSERT_TRUE(d.trailer().Get("Encrypt").AsRef());
    const Dict& e = *d.Resolve(d.trailer().Get("Encrypt")).AsDict();
    EXPECT_TRUE(e.Get("Filter").IsName("Standard"));
    EXPECT_EQ(e.Get("V").AsInteger(), c.v);
    EXPECT_EQ(e.Get("R").AsInteger(), c.r);
    EXPECT_EQ(e.Get("Length").AsInteger(), c.length);
    // The 16 bits 0xF8C7 are 63687; read as a signed number they are 63687 - 65536 = -1849.
    EXPECT_EQ(e.Get("P").AsInteger(), -1849);
    EXPECT_TRUE(e.Get("StmF").IsName("StdCF"));
    EXPECT_TRUE(e.Get("StrF").IsName("StdCF"));
    // Left out, the entry has its default of true: metadata is encrypted too.
    EXPECT_FALSE(e.Has("EncryptMetadata"));
    const Dict& cf = *d.Resolve(d.Resolve(e.Get("CF")).AsDict()->Get("StdCF")).AsDict();
    EXPECT_TRUE(cf.Get("CFM").IsName(c.cfm));
    EXPECT_TRUE(cf.Get("AuthEvent").IsName("DocOpen"));
    EXPECT_EQ(cf.Get("Length").AsInteger(), c.cf_length);
    ASSERT_NE(d.security(), nullptr);
    EXPECT_EQ(d.security()->params().O.size(), c.ou_bytes);
    EXPECT_EQ(d.security()->params().U.size(), c.ou_bytes);
    EXPECT_EQ(e.Has("OE"), c.aes256_entries);
    EXPECT_EQ(e.Has("UE"), c.aes256_entries);
    EXPECT_EQ(e.Has("Perms"), c.aes256_entries);
    const Dict* extensions = d.Resolve(d.Catalog().AsDict()->Get("Extensions")).AsDict();
    // Must stop the test on a mismatch, since the pointer is dereferenced below when an extension
    // is expected.
    ASSERT_EQ(extensions != nullptr, c.adobe_extension);
    if (c.adobe_extension) {
      const Dict& adbe = *d.Resolve(extensions->Get("ADBE")).AsDict();
      EXPECT_TRUE(adbe.Get("BaseVersion").IsName("1.7"));
      EXPECT_EQ(adbe.Get("ExtensionLevel").AsInteger(), 8);
    }
    // Nothing readable is left in the file; the reader gets it back.
    EXPECT_EQ(bytes.find("Hello"), std::string::npos);
    EXPECT_NE(FirstPageText(d).find("(Hello) Tj"), std::string::npos);
  }
}

// Follows the merge in DeclareAdobeExtension through a whole encryption, for different /Extensions
// values already in the input.
TEST_F(EncryptFileTest, AdobeExtensionJoinsWhatTheCatalogDeclares) {
  struct Case {
    std::string extensions;  // the input catalog's /Extensions
    int64_t adbe_level;
    bool other_kept;
  };
  // Level 11 for 1.7 already covers 8 and stays. The same level for base version 1.3 does not
  // count, so that entry is replaced and ends at 8. A value that is no dictionary is treated as if
  // there were none.
  const Case cases[] = {
      // Another developer's entry stays; an older Adobe level is raised.
      {"<< /XYZW << /BaseVersion /1.7 /ExtensionLevel 2 >> "
       "/ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> >>",
       8, true},
      {"<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 11 >> >>", 11, false},
      {"<< /ADBE << /BaseVersion /1.3 /ExtensionLevel 11 >> >>", 8, false},
      {"(not a dictionary)", 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extensions);
    const std::string in =
        Input(BuildPdf(OnePage("x", "/Extensions " + c.extensions), "/Root 1 0 R", "1.7"));
    const std::string out = dir_ / "out.pdf";
    // Revision 6 on a 1.7 document is what triggers the declaration; with setting 5 the catalog
    // would not be touched.
    auto st = EncryptFile(in, out, Settings(true, 256, "", "o", 6), kClock, random_);
    ASSERT_TRUE(st) << st.error().text();
    auto doc = OpenDocument(out);
    ASSERT_TRUE(doc) << doc.error().text();
    Document& d = **doc;
    const Dict& extensions = *d.Resolve(d.Catalog().AsDict()->Get("Extensions")).AsDict();
    const Dict& adbe = *d.Resolve(extensions.Get("ADBE")).AsDict();
    EXPECT_TRUE(adbe.Get("BaseVersion").IsName("1.7"));
    EXPECT_EQ(adbe.Get("ExtensionLevel").AsInteger(), c.adbe_level);
    // Expected false where the input had no such entry: nothing may be invented either.
    EXPECT_EQ(extensions.Has("XYZW"), c.other_kept);
  }
}

TEST_F(EncryptFileTest, CrossReferenceFormFollowsTheInput) {
  const std::string classic = Input(BuildPdf(OnePage("x"), "/Root 1 0 R"), "classic.pdf");
  // The same document with a cross-reference stream, made by the writer.
  const std::string packed = dir_ / "packed.pdf";
  {
    auto doc = OpenDocument(classic);
    ASSERT_TRUE(doc);
    // Default options must yield a cross-reference stream here; the second pair of the loop below
    // depends on it.
    ASSERT_TRUE(WriteDocument(**doc, packed, DocumentWriteOptions{}, kClock, random_));
  }
  for (const auto& [in, streams] : {std::pair{classic, false}, std::pair{packed, true}}) {
    SCOPED_TRACE(in);
    const std::string out = dir_ / "out.pdf";
    ASSERT_TRUE(EncryptFile(in, out, Settings(true, 256), kClock, random_));
    const std::string bytes = *base::ReadWholeFile(out);
    // Encryption covers strings and stream data but not the names in a dictionary, so these types
    // can be searched for in the raw bytes.
    EXPECT_EQ(bytes.find("/Type /XRef") != std::string::npos, streams);
    EXPECT_EQ(bytes.find("/Type /ObjStm") != std::string::npos, streams);
    // The leading newline keeps the search from matching the end of "startxref", which both forms
    // contain.
    EXPECT_EQ(bytes.find("\nxref\n") != std::string::npos, !streams);
    auto doc = OpenDocument(out);
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ((*doc)->uses_xref_streams(), streams);
  }
}

// The pipeline hands over its working file "<output>.tmp" as the input;
// the output must not be staged under that same name.
TEST_F(EncryptFileTest, InputNamedLikeTheOutputPlusTmpSurvives) {
  const std::string pdf = BuildPdf(OnePage("Working"), "/Root 1 0 R");
  const std::string out = dir_ / "out.pdf";
  const std::string in = Input(pdf, "out.pdf.tmp");
  auto st = EncryptFile(in, out, Settings(true, 128), kClock, random_);
  ASSERT_TRUE(st) << st.error().text();
  // The input has to keep its exact bytes, not merely still exist.
  EXPECT_EQ(*base::ReadWholeFile(in), pdf);
  auto doc = OpenDocument(out);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_NE(FirstPageText(**doc).find("Working"), std::string::npos);
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"out.pdf", "out.pdf.tmp"}));
}

TEST_F(EncryptFileTest, OutputMayReplaceTheInput) {
  const std::string in = Input(BuildPdf(OnePage("Same"), "/Root 1 0 R"));
  std::string digest;
  // Input and output are one path. The new file is written in full beside it and renamed over it
  // at the end, so the source stays readable while it is being encrypted. The nullptr means that
  // no document is in hand and the file is read.
  ASSERT_TRUE(EncryptFile(in, in, Settings(false, 128), kClock, random_, nullptr, &digest));
  // Digested as written: the file's own digest, though it replaced the input.
  EXPECT_EQ(digest, base::HexLower(base::Sha256Digest(*base::ReadWholeFile(in))));
  auto doc = OpenDocument(in);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_TRUE((*doc)->HasEncryptDictionary());
  EXPECT_NE(FirstPageText(**doc).find("Same"), std::string::npos);
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"in.pdf"}));
}

// Every refusal leaves the directory as it was: no output, no staging
// file, and an output that was there before keeps its bytes.
TEST_F(EncryptFileTest, FailuresLeaveNothingBehind) {
  const std::string plain = BuildPdf(OnePage("x"), "/Root 1 0 R");
  const std::string pdf2 = BuildPdf(OnePage("x"), "/Root 1 0 R", "2.0");
  // A 1.4 header with the catalog declaring 2.0 is a PDF 2.0 document too.
  const std::string pdf2_catalog = BuildPdf(OnePage("x", "/Version /2.0"), "/Root 1 0 R");
  const std::string encrypted_name = "enc.pdf";
  {
    const std::string src = Input(plain, "src.pdf");
    ASSERT_TRUE(EncryptFile(src, dir_ / encrypted_name, Settings(true, 256), kClock, random_));
    std::filesystem::remove(src);
  }
  // Held in memory because the loop below empties the directory before each run.
  const std::string encrypted = *base::ReadWholeFile(dir_ / encrypted_name);
  struct Case {
    std::string name, pdf;
    EncryptSettings settings;
    std::string error;
  };
  // The cases fail at different stages. Unsupported settings are refused before any file is
  // opened; an encrypted input or a 2.0 mismatch is noticed only after the replacement for the
  // output was created, and the password only when the security handler is made during writing.
  // The later ones therefore also test that the staged output is removed.
  const Case cases[] = {
      {"already encrypted", encrypted, Settings(true, 256), "document is already encrypted"},
      {"2.0 with AES-128", pdf2, Settings(true, 128),
       "a PDF 2.0 document can only be encrypted with AES-256"},
      {"2.0 with RC4", pdf2, Settings(false, 128),
       "a PDF 2.0 document can only be encrypted with AES-256"},
      {"catalog 2.0 with RC4", pdf2_catalog, Settings(false, 128),
       "a PDF 2.0 document can only be encrypted with AES-256"},
      {"not a PDF", "hello", Settings(true, 256), ""},
      {"CJK password under RC4", plain, Settings(false, 128, "\xE6\x9D\xB1"),
       "user password contains a character that cannot be encoded in PDFDocEncoding"},
      {"AES with a 40-bit key", plain, Settings(true, 40),
       "unsupported encryption settings: AES with a 40-bit key"},
      {"AES-256 revision 7", plain, Settings(true, 256, "", "o", 7),
       "unsupported encryption settings: AES-256 revision 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool existing : {false, true}) {
      // Starts each run from an empty directory, so that the listings below show only what this
      // run left.
      std::filesystem::remove_all(dir_ / "");
      std::filesystem::create_directories(dir_ / "");
      const std::string in = Input(c.pdf);
      const std::string out = dir_ / "out.pdf";
      if (existing) {
        ASSERT_TRUE(base::WriteWholeFile(out, "previous", 0600));
      }
      auto st = EncryptFile(in, out, c.settings, kClock, random_);
      ASSERT_FALSE(st);
      // The empty error of the "not a PDF" case is found in any text, so that case checks only
      // that the call fails.
      EXPECT_NE(st.error().text().find(c.error), std::string::npos) << st.error().text();
      // Unsupported settings must carry the Unsupported detail and other refusals must not, so
      // callers can tell them apart without reading the text.
      EXPECT_EQ(st.error().Find<Unsupported>() != nullptr,
                std::string_view(c.error).starts_with("unsupported"));
      if (existing) {
        EXPECT_EQ(*base::ReadWholeFile(out), "previous");
        EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"in.pdf", "out.pdf"}));
      } else {
        EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"in.pdf"}));
      }
    }
  }
}

TEST_F(EncryptFileTest, FileSystemErrorsNameThePath) {
  const std::string in = Input(BuildPdf(OnePage("x"), "/Root 1 0 R"));
  const std::string missing_dir = dir_ / "no/such/out.pdf";
  auto st = EncryptFile(in, missing_dir, Settings(true, 256), kClock, random_);
  ASSERT_FALSE(st);
  // The message names the path the caller gave, not that of a staging file.
  EXPECT_EQ(st.error().text(), "create " + missing_dir + ": no such file or directory");

  // An unreadable input is reported ahead of an unwritable output.
  const std::string missing_in = dir_ / "absent.pdf";
  // Both paths are bad here, and the error must be the one for the input, which is opened first.
  st = EncryptFile(missing_in, missing_dir, Settings(true, 256), kClock, random_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "open " + missing_in + ": no such file or directory");

  // A directory in the output's place is not replaced.
  std::filesystem::create_directories(dir_ / "taken");
  // Preset to show that a failed call leaves the caller's string alone.
  std::string digest = "untouched";
  st = EncryptFile(in, dir_ / "taken", Settings(true, 256), kClock, random_, nullptr, &digest);
  ASSERT_FALSE(st);
  EXPECT_EQ(digest, "untouched");
  // rfind with position 0 matches only at the start, so this is a prefix test; the system's reason
  // after the colon is left open.
  EXPECT_EQ(st.error().text().rfind("replace " + (dir_ / "taken") + ": ", 0), 0u)
      << st.error().text();
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken"));
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"in.pdf", "taken"}));
}

TEST_F(EncryptFileTest, NewOutputIsWorldReadableLessTheMaskExistingKeepsItsBits) {
  const std::string in = Input(BuildPdf(OnePage("x"), "/Root 1 0 R"));
  const std::string out = dir_ / "out.pdf";
  // These masks give 0644, 0600 and 0664.
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    // Without this the second and third runs would replace an existing file and keep its mode
    // instead of using the mask.
    std::filesystem::remove(out);
    UmaskScope scope(mask);
    ASSERT_TRUE(EncryptFile(in, out, Settings(true, 256), kClock, random_));
    EXPECT_EQ(ModeOf(out), 0666 & ~mask);
  }
  // Replacing a private file never widens it.
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  // With no mask a new file would get 0666, so finding 0640 afterwards proves that the bits came
  // from the file replaced.
  UmaskScope scope(0);
  ASSERT_TRUE(EncryptFile(in, out, Settings(true, 256), kClock, random_));
  EXPECT_EQ(ModeOf(out), 0640u);
}

}  // namespace
}  // namespace brisven::pdfcore
