/*
 * Runs AddProperties on small PDFs in a scratch directory and checks the file it leaves: the bytes
 * of the text values, which existing entries stay, the layout, the permissions, and what remains
 * after a failure. A fixed clock makes the dates repeatable, and apart from one packed write the
 * output has no object streams, so RawEntry can find entries by searching the file. The last two
 * tests hand the result to outside programs and skip themselves where those are not installed.
 */
#include "engine/pdfcore/ops/add_properties.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/base/temporaries_testing.h"
#include "engine/pdfcore/testing/command.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/testing/scratch_dir.h"

namespace brisven::pdfcore {
namespace {

using testing::BuildPdf;
using testing::Command;
using testing::OnePage;
using testing::ScratchDir;

// 14:05:06 UTC at five hours behind is 09:05:06 local time, which the date entries show as
// D:20260301090506-05'00'.
const base::FixedClock kClock(base::FromCivilUtc(2026, 3, 1, 14, 5, 6), -5 * 3600);

// Without object streams the information dictionary stands in the file as plain text, where
// RawEntry can search for it.
WriteConfig ClassicTable() {
  WriteConfig c;
  c.object_streams = false;
  return c;
}

// The raw bytes of the value of /`key`, as written between the
// parentheses of a literal string.
std::string RawEntry(const std::string& file, const std::string& key) {
  // The space and parenthesis close off the key, so a search for K does not stop at K2.
  const std::string marker = "/" + key + " (";
  const size_t at = file.find(marker);
  if (at == std::string::npos) return "<missing>";
  const size_t start = at + marker.size();
  size_t i = start;
  // Depth starts at 1 for the parenthesis the marker already covers. A nested pair takes it to 2
  // and back to 1, and the scan ends at the parenthesis that brings it to 0.
  for (int depth = 1; i < file.size(); ++i) {
    if (file[i] == '\\') {
      ++i;
    } else if (file[i] == '(') {
      ++depth;
    } else if (file[i] == ')' && --depth == 0) {
      break;
    }
  }
  return file.substr(start, i - start);
}

class AddPropertiesTest : public ::testing::Test {
 protected:
  // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
  // function that returns a string.
  std::string Write(const std::string& name, const std::string& pdf) {
    const std::string path = dir_ / name;
    EXPECT_TRUE(base::WriteWholeFile(path, pdf, 0600));
    return path;
  }
  ScratchDir dir_{"add-properties"};
};

TEST_F(AddPropertiesTest, ValuesAreUtf16WithByteOrderMarkAndExactEscapes) {
  using namespace std::string_literals;
  // The s suffix on the raw strings keeps their NUL bytes. As plain C strings they would end at
  // the first one, often right after the byte-order mark.
  struct Case {
    const char* key;
    std::string value;
    std::string raw;  // what the file holds between the parentheses
  } cases[] = {
      {"Brisven_Plain", "true", "\xFE\xFF\0t\0r\0u\0e"s},
      {"Brisven_Latin", "\xC3\xA9", "\xFE\xFF\0\xE9"s},  // é is 00 E9
      {"Brisven_Parens", "a)(\\", "\xFE\xFF\0a\0\\)\0\\(\0\\\\"s},
      // Control characters as code units 00 08 ... 00 0D.
      {"Brisven_Controls", "\b\t\n\f\r", "\xFE\xFF\0\\b\0\\t\0\\n\0\\f\0\\r"s},
      // U+0A28 and U+5C0D: escapes apply to the bytes of any code unit.
      {"Brisven_HighBytes", "\xE0\xA8\xA8\xE5\xB0\x8D", "\xFE\xFF\\n\\(\\\\\\r"s},
      // Outside the basic plane: a surrogate pair (U+1F600).
      {"Brisven_Emoji", "\xF0\x9F\x98\x80", "\xFE\xFF\xD8\x3D\xDE\x00"s},
      // A byte that is not UTF-8 becomes U+FFFD.
      {"Brisven_Invalid", "a\xFF", "\xFE\xFF\0a\xFF\xFD"s},
      {"Brisven_Empty", "", "\xFE\xFF"s},
  };
  PropertySet props;
  for (const Case& c : cases) props[c.key] = c.value;
  const std::string path = Write("doc.pdf", BuildPdf(OnePage("x"), "/Root 1 0 R"));
  // Input and output are the same path, so this also covers replacing a file that was just read.
  ASSERT_TRUE(AddProperties(path, path, props, ClassicTable(), kClock));
  const std::string file = *base::ReadWholeFile(path);
  for (const Case& c : cases) EXPECT_EQ(RawEntry(file, c.key), c.raw) << c.key;
}

TEST_F(AddPropertiesTest, ExistingEntriesAreKeptAndSameKeysReplaced) {
  std::vector<std::string> objs = OnePage("x");
  // This has to become object 6, the number the trailer's /Info gives, so OnePage must supply
  // exactly five objects before it.
  objs.push_back("<< /Title (Report) /Brisven_DocumentID (old-id) /Producer (Writer 1) >>");
  const std::string path = Write("doc.pdf", BuildPdf(objs, "/Root 1 0 R /Info 6 0 R"));
  ASSERT_TRUE(AddProperties(path, path, {{"Brisven_DocumentID", "doc-1"}}, ClassicTable(), kClock));
  const std::string file = *base::ReadWholeFile(path);
  // An entry that is not replaced keeps its bytes as they were and is not turned into UTF-16.
  EXPECT_EQ(RawEntry(file, "Title"), "Report");
  // The 1 is spelled \x31 because \01 would read as a single octal escape. The length is 2 bytes
  // of mark and 5 characters of 2 bytes, 12 in all.
  EXPECT_EQ(RawEntry(file, "Brisven_DocumentID"), std::string("\xFE\xFF\0d\0o\0c\0-\0\x31", 12));
  // The producer and both dates come from the writer, not from the properties given, and the
  // producer replaces the one the document had.
  EXPECT_EQ(RawEntry(file, "Producer"), "brisven-pdfcore 0.0.1");
  EXPECT_EQ(RawEntry(file, "CreationDate"), "D:20260301090506-05'00'");
  EXPECT_EQ(RawEntry(file, "ModDate"), "D:20260301090506-05'00'");
  // The old value must be gone from the whole file, which would not hold if changes were appended
  // after the old content.
  EXPECT_EQ(file.find("old-id"), std::string::npos);
}

TEST_F(AddPropertiesTest, WritesAClassicTableAndReplacesObjectStreams) {
  const std::string path = Write("doc.pdf", BuildPdf(OnePage("x"), "/Root 1 0 R"));
  const std::string packed = dir_ / "packed.pdf";
  ASSERT_TRUE(AddProperties(path, packed, {{"K", "v"}}, WriteConfig{}, kClock));
  // Makes sure the input really has object streams; otherwise the checks on their absence below
  // would prove nothing.
  ASSERT_NE(base::ReadWholeFile(packed)->find("/ObjStm"), std::string::npos);
  ASSERT_TRUE(AddProperties(packed, packed, {{"K2", "v"}}, ClassicTable(), kClock));
  const std::string file = *base::ReadWholeFile(packed);
  EXPECT_EQ(file.find("/ObjStm"), std::string::npos);
  EXPECT_EQ(file.find("/XRef"), std::string::npos);
  EXPECT_NE(file.find("\ntrailer\n"), std::string::npos);
  // Only K2 was given to the second write, so K must have been read out of the packed file and
  // carried over.
  EXPECT_EQ(RawEntry(file, "K"), std::string("\xFE\xFF\0v", 4));
}

TEST_F(AddPropertiesTest, Pdf20WithoutInfoGetsOneWithOnlyTheEntries) {
  const std::string path = Write("doc.pdf", BuildPdf(OnePage("x"), "/Root 1 0 R", "2.0"));
  ASSERT_TRUE(AddProperties(path, path, {{"Brisven_Version", "1.0"}}, ClassicTable(), kClock));
  const std::string file = *base::ReadWholeFile(path);
  EXPECT_EQ(file.substr(0, 9), "%PDF-2.0\n");
  EXPECT_EQ(RawEntry(file, "Brisven_Version"), std::string("\xFE\xFF\0\x31\0.\0\x30", 8));
  // For this 2.0 document the writer adds no producer or dates of its own, so the new dictionary
  // holds just the given entry.
  EXPECT_EQ(file.find("/Producer"), std::string::npos);
  EXPECT_EQ(file.find("/CreationDate"), std::string::npos);
}

TEST_F(AddPropertiesTest, TemporaryTakesTheEditedFilesPermissions) {
  const std::string path = Write("doc.pdf", BuildPdf(OnePage("x"), "/Root 1 0 R"));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // The output is a new file renamed into place, so the old mode survives only if it is carried
  // over to the temporary.
  ASSERT_TRUE(AddProperties(path, path, {{"K", "v"}}, ClassicTable(), kClock));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_mode also holds the file type, which the mask removes.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AddPropertiesTest, FailureLeavesTheFileUnchangedAndNoTemporary) {
  const std::string good = BuildPdf(OnePage("x"), "/Root 1 0 R");
  struct Case {
    const char* name;
    std::string input;  // the edited file's bytes
    PropertySet props;
    bool output_is_directory;  // the rename at the very end fails
    const char* error_part;
  } cases[] = {
      {"not a pdf", "hello, world\n", {{"K", "v"}}, false, ""},
      {"no catalog",
       BuildPdf({"<< /Type /Pages /Kids [] /Count 0 >>"}, ""),
       {{"K", "v"}},
       false,
       ""},
      {"nul in key", good, {{std::string("A\0B", 3), "v"}}, false, "invalid property key"},
      {"rename fails", good, {{"K", "v"}}, true, "replace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("edit.pdf", c.input);
    std::string out = path;
    if (c.output_is_directory) {
      out = dir_ / "taken";
      // A file cannot be renamed over a directory, so this case fails only after the temporary has
      // been written, when there is something to clean up.
      std::filesystem::create_directories(out + "/inner");
    }
    auto st = AddProperties(path, out, c.props, ClassicTable(), kClock);
    ASSERT_FALSE(st);
    // An empty error_part is found at position 0 of whatever text there is, so those cases check
    // only that the call fails.
    EXPECT_NE(st.error().text().find(c.error_part), std::string::npos) << st.error().text();
    // In the rename case path is the input and not the output, so this shows that the source is
    // left alone too.
    EXPECT_EQ(*base::ReadWholeFile(path), c.input);
    EXPECT_EQ(base::CountTemporariesBeside(out), 0);
  }
}

TEST_F(AddPropertiesTest, ThreeRewritesKeepAllElevenEntriesReadableByPikepdf) {
  if (Command("/usr/bin/python3 -c 'import pikepdf'").status != 0) GTEST_SKIP() << "no pikepdf";
  std::vector<std::string> objs = OnePage("Eleven entries");
  objs.push_back("<< /Title (Kept title) >>");
  const std::string path = Write("doc.pdf", BuildPdf(objs, "/Root 1 0 R /Info 6 0 R"));
  const PropertySet stages[] = {
      {{"Brisven_AckRequired", "true"},
       {"Brisven_Acknowledgment",
        "This document is secured with Brisven (OSS). The recipient acknowledges custodianship "
        "responsibility."},
       {"Brisven_AckViewerDependent", "false"}},
      {{"Brisven_InvisibleLabel", "true"},
       {"Brisven_LabelVersion", "1.0"},
       {"Brisven_LabelNamespace", "com.example.\xC3\xA9(v1)"},
       {"Brisven_LabelTimestamp", "2026-03-01T14:05:06Z"}},
      {{"Brisven_Version", "1.0"},
       {"Brisven_DocumentID", "doc-6f1c2c1e-8a1b-4c3d-9e0f-1a2b3c4d5e6f"},
       {"Brisven_CopyID", "batch-7"},
       {"Brisven_Timestamp", "2026-03-01T14:05:06Z"}},
  };
  // Each stage rewrites the result of the one before, so the first three entries must survive two
  // further rewrites.
  for (const PropertySet& props : stages) {
    ASSERT_TRUE(AddProperties(path, path, props, ClassicTable(), kClock));
  }
  // pikepdf reads the strings' raw bytes; print them as hex, key by key.
  const std::string script =
      "import pikepdf,sys\n"
      "p=pikepdf.open(sys.argv[1])\n"
      "for k,v in sorted(p.trailer.Info.items()):\n"
      "  print(k[1:], bytes(v).hex())\n";
  const std::string script_path = dir_ / "dump.py";
  ASSERT_TRUE(base::WriteWholeFile(script_path, script, 0644));
  auto dump = Command("/usr/bin/python3 " + script_path + " " + path);
  ASSERT_EQ(dump.status, 0) << dump.out;
  std::map<std::string, std::string> got;
  std::istringstream lines(dump.out);
  // Splitting on white space works because neither the keys nor the hex contain any, and even an
  // empty value would print as feff.
  for (std::string k, v; lines >> k >> v;) got[k] = v;
  // Latin-1 bytes equal the first 256 code points, so each byte becomes one unit with a zero high
  // byte: E9 gives 00e9.
  auto utf16_hex = [](const std::string& ascii_or_latin1) {
    std::string hex = "feff";
    for (unsigned char c : ascii_or_latin1) {
      // Four hex digits and the closing NUL.
      char buf[5];
      std::snprintf(buf, sizeof buf, "00%02x", c);
      hex += buf;
    }
    return hex;
  };
  size_t added = 0;
  for (const PropertySet& props : stages) {
    for (const auto& [key, value] : props) {
      std::string latin1 = value;
      // The value given was UTF-8, where this character takes the two bytes C3 A9. The helper
      // needs it as the single byte E9.
      if (key == "Brisven_LabelNamespace") latin1 = "com.example.\xE9(v1)";
      // Indexing a missing key yields an empty string, which fails here because the expected text
      // starts with feff.
      EXPECT_EQ(got[key], utf16_hex(latin1)) << key;
      ++added;
    }
  }
  EXPECT_EQ(added, 11u);
  EXPECT_EQ(got["Title"], "4b657074207469746c65");  // "Kept title", as it was
  EXPECT_EQ(got.size(), 11u + 4);                   // and Title, Producer, CreationDate, ModDate
}

TEST_F(AddPropertiesTest, EncryptedInputStaysEncryptedAndOpensWithTheEmptyPassword) {
  if (!testing::HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
  if (Command("/usr/bin/python3 -c 'import pikepdf'").status != 0) GTEST_SKIP() << "no pikepdf";
  struct Case {
    const char* args;  // qpdf's key length and options
    const char* revision;
    const char* method;
  } cases[] = {
      {"40", "R = 2", ""},  // qpdf names the method from revision 4 on
      {"128 --use-aes=n", "R = 3", ""},
      {"128 --use-aes=n --force-V4", "R = 4", "RC4"},
      {"128 --use-aes=y", "R = 4", "AESv2"},
      {"256 --force-R5", "R = 5", "AESv3"},
      {"256", "R = 6", "AESv3"},
  };
  // Up to revision 4 the first /ID string goes into the encryption key. A rewrite that kept the
  // key but changed that string would leave a file that readers cannot open.
  const std::string plain =
      Write("plain.pdf", BuildPdf(OnePage("Secret words"),
                                  "/Root 1 0 R /ID [<0102030405060708090A0B0C0D0E0F10> <00>]"));
  const std::string dump = dir_ / "dump.py";
  ASSERT_TRUE(base::WriteWholeFile(dump,
                                   "import pikepdf,sys\n"
                                   "p=pikepdf.open(sys.argv[1],password='')\n"
                                   "print(bytes(p.trailer.Info.Brisven_CopyID).hex())\n",
                                   0644));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string enc = dir_ / "enc.pdf";
    // The user password is empty and the owner password is "owner". Recent qpdf refuses to write
    // RC4 files unless weak cryptography is allowed.
    ASSERT_EQ(Command(std::string("qpdf --allow-weak-crypto --encrypt '' owner ") + c.args +
                      " -- " + plain + " " + enc)
                  .status,
              0);
    ASSERT_TRUE(AddProperties(enc, enc, {{"Brisven_CopyID", "batch-7"}}, ClassicTable(), kClock));
    // qpdf exits with 0 only when it has neither errors nor warnings, so a file it had to repair
    // fails as well.
    auto check = Command("qpdf --check --password= " + enc);
    EXPECT_EQ(check.status, 0) << check.out;
    auto shown = Command("qpdf --show-encryption --password= " + enc);
    EXPECT_NE(shown.out.find(c.revision), std::string::npos) << shown.out;
    if (*c.method != '\0') {
      EXPECT_NE(shown.out.find(std::string("stream encryption method: ") + c.method),
                std::string::npos)
          << shown.out;
    }
    // Readable page text shows that existing streams still decrypt; the pikepdf check below shows
    // the same for the string just added.
    EXPECT_NE(Command("pdftotext -upw '' " + enc + " -").out.find("Secret words"),
              std::string::npos);
    const std::string info = Command("pdfinfo -upw '' " + enc).out;
    EXPECT_NE(info.find("Encrypted:       yes"), std::string::npos) << info;
    EXPECT_EQ(Command("/usr/bin/python3 " + dump + " " + enc).out,
              "feff00620061007400630068002d0037\n");  // "batch-7"
    const std::string bytes = *base::ReadWholeFile(enc);
    // Together with the checks above, this tells a file that is really encrypted from one that
    // only declares it: page text left in the clear would be found here.
    EXPECT_EQ(bytes.find("Secret words"), std::string::npos);
    EXPECT_EQ(bytes.find("brisven-pdfcore"), std::string::npos) << "the producer is encrypted too";
  }
}

}  // namespace
}  // namespace brisven::pdfcore
