/*
 * Pins the receipt's JSON byte for byte, then its escaping, timestamps, identifiers and saving,
 * along with the tables that map codes to exit statuses and messages. Fixed clocks make the
 * expected text exact, and a seeded random source checks that identifiers repeat. The save test
 * works on real files in a temporary directory of its own, and its steps build on each other: the
 * file made by the first save is overwritten by the next.
 */
#include "engine/pkg/receipt/receipt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/pkg/receipt/codes.h"

namespace brisven::receipt {
namespace {

// Half a second is 500000000 nanoseconds, which must shrink to ".5" in the output.
const base::TimePoint kHalfSecond = base::FromCivilUtc(2026, 3, 1, 8, 15, 42, 500'000'000);

// Covers three levels of indentation, an empty warnings array kept on one line, and quotes escaped
// inside a details value.
TEST(ReceiptTest, EngineOptionErrorExampleByteForByte) {
  base::FixedClock clock(kHalfSecond);
  Receipt r =
      NewErrorWithDetails("0.0.1", "1.0", "E099", "invalid engine option",
                          DetailsMap{{"error", R"(invalid timeout_ms value "abc")"}}, clock);
  EXPECT_EQ(r.ToJSON().value(), R"J({
  "ok": false,
  "engine_version": "0.0.1",
  "policy_version": "1.0",
  "warnings": [],
  "error": {
    "code": "E099",
    "message": "invalid engine option",
    "details": {
      "error": "invalid timeout_ms value \"abc\""
    }
  },
  "timestamp": "2026-03-01T08:15:42.5Z"
})J");
}

TEST(ReceiptTest, PolicyErrorExampleWithWarning) {
  base::FixedClock clock(base::FromCivilUtc(2026, 3, 1, 8, 15, 42, 123'456'000));
  // The fraction 123456000 loses its three trailing zeros and must print as .123456.
  Receipt r = NewErrorWithDetails("0.0.1", "2.0", "E001",
                                  R"(unsupported policy_version "2.0" (expected 1.0))",
                                  DetailsMap{{"field", "policy_version"}}, clock);
  r.AddWarning("W008", R"(Unknown policy field "extra" ignored)");
  // The J delimiter matters here: the expected text contains a parenthesis followed by a quote,
  // which would end a plain raw string early.
  EXPECT_EQ(r.ToJSON().value(), R"J({
  "ok": false,
  "engine_version": "0.0.1",
  "policy_version": "2.0",
  "warnings": [
    {
      "code": "W008",
      "message": "Unknown policy field \"extra\" ignored"
    }
  ],
  "error": {
    "code": "E001",
    "message": "unsupported policy_version \"2.0\" (expected 1.0)",
    "details": {
      "field": "policy_version"
    }
  },
  "timestamp": "2026-03-01T08:15:42.123456Z"
})J");
}

TEST(ReceiptTest, SuccessMembersAndOmissions) {
  base::FixedClock clock(base::FromCivilUtc(2026, 3, 1, 8, 15, 42));
  // The empty policy version must still appear as "", while the unset ids and hashes must leave no
  // member behind.
  Receipt r = NewSuccess("0.0.1", "", clock);
  EXPECT_EQ(r.ToJSON().value(), R"J({
  "ok": true,
  "engine_version": "0.0.1",
  "policy_version": "",
  "warnings": [],
  "error": null,
  "timestamp": "2026-03-01T08:15:42Z"
})J");
  r.DocumentID = "doc-1";
  r.InputSHA256 = "aa";
  r.OutputSHA256 = "bb";
  r.SetContentHash("cc");
  const std::string json = r.ToJSON().value();
  // CopyID stays unset, so input_sha256 has to follow document_id directly. The excerpt runs from
  // error up to the timestamp key, which pins both the order and the absence of anything in
  // between.
  const std::string tail = R"J("error": null,
  "document_id": "doc-1",
  "input_sha256": "aa",
  "output_sha256": "bb",
  "input_content_hash": "cc",
  "timestamp")J";
  EXPECT_NE(json.find(tail), std::string::npos) << json;
}

TEST(ReceiptTest, DetailsOrderAndEmptyDetails) {
  base::FixedClock clock(kHalfSecond);
  // An empty map and no map at all must both drop the member. Searching the whole text works
  // because none of the other strings here contains the word.
  Receipt empty = NewErrorWithDetails("0.0.1", "1.0", "E004", "m", DetailsMap{}, clock);
  EXPECT_EQ(empty.ToJSON().value().find("details"), std::string::npos);
  EXPECT_EQ(NewError("0.0.1", "1.0", "E004", "m", clock).ToJSON().value().find("details"),
            std::string::npos);
  // The keys are given in reverse of byte order; the map sorts them, so crypto_profile must come
  // out first.
  Receipt r = NewErrorWithDetails("0.0.1", "1.0", "E004", "m",
                                  DetailsMap{{"option", "a"}, {"crypto_profile", "b"}}, clock);
  const std::string json = r.ToJSON().value();
  EXPECT_LT(json.find("crypto_profile"), json.find("option"));
}

TEST(ReceiptTest, StringEscaping) {
  struct Case {
    std::string in, want;
  };
  // The less obvious rows: 0x7f stays raw because only values below 0x20 get the numeric escape,
  // the bytes 0xff and 0xfe can never occur in valid UTF-8 and yield one replacement each, and
  // well-formed multibyte text passes through unchanged.
  const Case cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"line\nbreak\ttab\r\b\f", R"("line\nbreak\ttab\r\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
      {"\xe6\x97\xa5\xc3\xa9", "\"\xe6\x97\xa5\xc3\xa9\""},
      {"q\"b\\", R"("q\"b\\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.want);
}

TEST(ReceiptTest, Timestamps) {
  EXPECT_EQ(FormatReceiptTimestamp(base::FromCivilUtc(2026, 3, 1, 8, 15, 42, 123'456'700)),
            "2026-03-01T08:15:42.1234567Z");
  // A single nanosecond keeps its eight leading zeros; trimming may only work from the right.
  EXPECT_EQ(FormatReceiptTimestamp(base::FromCivilUtc(1999, 12, 31, 23, 59, 59, 1)),
            "1999-12-31T23:59:59.000000001Z");
  // One nanosecond short of the next second must still print 42, since the fraction is cut off and
  // not rounded.
  base::FixedClock clock(base::FromCivilUtc(2026, 3, 1, 8, 15, 42, 999'999'999));
  EXPECT_EQ(GetTimestamp(clock), "2026-03-01T08:15:42Z");
}

TEST(ReceiptTest, UuidShapeAndIdentifiers) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string u = generateUUID();
    ASSERT_EQ(u.size(), 36u);
    // The version digit follows 8 digits, a dash, 4 digits and a dash, which is index 14. The
    // variant digit comes 5 places later, at index 19.
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    EXPECT_EQ(u[8], '-');
    EXPECT_EQ(u[23], '-');
    for (char c : u) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
  // The prefix "doc-" adds 4 characters to the 36 of the UUID, and "copy-" adds 5.
  EXPECT_EQ(GenerateDocumentID().size(), 40u);
  EXPECT_EQ(GenerateDocumentID().rfind("doc-", 0), 0u);
  EXPECT_EQ(GenerateCopyID().size(), 41u);
  // Equal seeds must give equal identifiers, which shows that the bytes come from the source
  // passed in and not from the system one.
  base::SeededRandom a(7), b(7);
  EXPECT_EQ(generateUUID(a), generateUUID(b));
}

TEST(CodesTest, Tables) {
  EXPECT_EQ(ExitCodeForError("E001"), 2);
  EXPECT_EQ(ExitCodeForError("E008"), 5);
  EXPECT_EQ(ExitCodeForError("E099"), 4);
  EXPECT_EQ(ExitCodeForError("E010"), 6);
  EXPECT_EQ(ExitCodeForError("E011"), 3);
  // E000, a warning code and the empty string all expect the same exit status, 1.
  EXPECT_EQ(ExitCodeForError("E000"), 1);
  EXPECT_EQ(ExitCodeForError("W001"), 1);
  EXPECT_EQ(ExitCodeForError(""), 1);
  EXPECT_EQ(WarningMessage("W008"), "Policy contained unknown fields that were ignored");
  EXPECT_EQ(WarningMessage("W009"), "Input was damaged and repaired");
  EXPECT_EQ(WarningMessage("W010"), "Label scaled down to fit the page");
  EXPECT_EQ(WarningMessage("W011"), "Label characters could not be drawn");
  EXPECT_EQ(WarningMessage("W013"),
            "Input was digitally signed; its signatures are no longer valid");
  EXPECT_EQ(WarningMessage("W014"),
            "Input declared PDF/A conformance, which the output no longer meets");
  EXPECT_EQ(WarningMessage("W012"),
            "Password has non-ASCII characters; some readers may not open this file");
}

// A new receipt is owner-only; an existing one is replaced whole (never torn,
// never written through a link planted at its path) and keeps its mode.
TEST(ReceiptTest, SaveReplacesWholeKeepsModeAndNeverFollowsLinks) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir_template[] = "/tmp/receipt-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string path = dir + "/r.json";
  Receipt r = NewSuccess("0.0.1", "1.0");
  ASSERT_TRUE(r.Save(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The old content is far longer than the receipt, so a save that overwrote it in place without
  // truncating would leave trailing x characters and fail the comparison below.
  ASSERT_TRUE(base::WriteWholeFile(path, std::string(5000, 'x'), 0640));
  // Sets the bits exactly, whatever the umask or the mode the file had before.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(r.Save(path));
  EXPECT_EQ(base::ReadWholeFile(path).value(), r.ToJSON().value());
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  const std::string victim = dir + "/victim";
  const std::string linked = dir + "/linked.json";
  ASSERT_TRUE(base::WriteWholeFile(victim, "keep me", 0600));
  ASSERT_EQ(::symlink(victim.c_str(), linked.c_str()), 0);
  ASSERT_TRUE(r.Save(linked));
  EXPECT_EQ(base::ReadWholeFile(victim).value(), "keep me");
  // lstat examines the link itself, where stat would follow it. A regular file here shows that the
  // link was replaced, and the unchanged victim shows that nothing was written through it.
  struct stat lst {};
  ASSERT_EQ(::lstat(linked.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISREG(lst.st_mode));

  // The parent directory does not exist, so creating the replacement file must fail, and the error
  // must carry the prefix that Save adds.
  auto failed = r.Save(dir + "/missing/r.json");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text().rfind("failed to write receipt file: create ", 0), 0u);
  for (const std::string& p : {path, victim, linked}) ::unlink(p.c_str());
  ::rmdir(dir_template);
}

}  // namespace
}  // namespace brisven::receipt
