/*
 * Exercises the path from policy JSON to a finished policy: the plain read of the current form,
 * the conversion of the legacy flat form, the search for unknown keys, the default helpers, and
 * the load from disk that joins these with validation. Policies are flattened to one line of text,
 * so a table row can state the whole expected outcome as a string. The read tables work on text in
 * memory, while the load tests write each document to a temporary file first and then check
 * policy, error and warnings separately.
 */
#include "engine/pkg/policy/policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "engine/pkg/policy/defaults.h"
#include "engine/pkg/policy/record_reader.h"

namespace brisven::policy {
namespace {

using namespace std::string_literals;

// A canonical one-line form of a policy: every non-empty text, every true
// flag, and every present optional record (as name{...}).
std::string Dump(const Policy& p) {
  // The order is that of the code below, not of the document, and each item ends in a space, which
  // is why expected strings end in one too. An empty text or a false flag leaves no trace, so a
  // field given as "" looks the same as one not given; only optional records show the difference
  // between absent and empty.
  std::string out;
  auto text = [&](const char* key, const std::string& v) {
    if (!v.empty()) out += std::string(key) + "=" + v + " ";
  };
  auto flag = [&](const char* key, bool v) {
    if (v) out += std::string(key) + " ";
  };
  text("policy_version", p.PolicyVersion);
  const EncryptionConfig& e = p.Encryption;
  // Encryption is a plain member rather than an optional one, so its braces are printed even for a
  // `null` document, which dumps as "encryption{} ".
  out += "encryption{";
  flag("enabled", e.Enabled);
  text("mode", e.Mode);
  text("user_password", e.UserPassword);
  text("owner_password", e.OwnerPassword);
  flag("allow_print", e.AllowPrint);
  flag("allow_copy", e.AllowCopy);
  flag("allow_modify", e.AllowModify);
  text("crypto_profile", e.CryptoProfile);
  out += "} ";
  // The braces depend on presence alone: `{"ack":{}}` gives "ack{} " and `{"ack":null}` gives
  // nothing. The blocks for the other optional records keep the same rule, and tests of null
  // handling rely on it.
  if (p.Ack) {
    out += "ack{";
    flag("required", p.Ack->Required);
    text("text", p.Ack->Text);
    flag("viewer_dependent", p.Ack->ViewerDependent);
    out += "} ";
  }
  if (p.Labels) {
    out += "labels{";
    text("mode", p.Labels->Mode);
    if (p.Labels->Visible) {
      out += "visible{";
      text("text", p.Labels->Visible->Text);
      text("placement", p.Labels->Visible->Placement);
      text("pages", p.Labels->Visible->Pages);
      text("page_range", p.Labels->Visible->PageRange);
      out += "} ";
    }
    if (p.Labels->Invisible) {
      out += "invisible{";
      flag("enabled", p.Labels->Invisible->Enabled);
      text("namespace", p.Labels->Invisible->Namespace);
      out += "} ";
    }
    out += "} ";
  }
  if (p.Provenance) {
    out += "provenance{";
    flag("enabled", p.Provenance->Enabled);
    text("document_id", p.Provenance->DocumentID);
    text("copy_id", p.Provenance->CopyID);
    out += "} ";
  }
  if (p.TamperDetection) {
    out += "tamper_detection{";
    flag("enabled", p.TamperDetection->Enabled);
    text("hash_alg", p.TamperDetection->HashAlg);
    text("hash_profile", p.TamperDetection->HashProfile);
    out += "} ";
  }
  return out;
}

// Puts success and failure into one string, so a row needs a single expected text. No defaults are
// applied here: a missing crypto_profile stays missing, unlike in the load tests below.
std::string Parse(const std::string& text) {
  auto p = parsePolicy(text);
  return p ? Dump(*p) : "error: " + p.error().text();
}

// `name` becomes part of the generated test name, so it must be unique within its table and hold
// only characters that GoogleTest accepts there, such as letters and digits.
struct ReadCase {
  std::string name;
  std::string text;
  std::string want;
};

class ReadPolicyTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPolicyTest, Reads) { EXPECT_EQ(Parse(GetParam().text), GetParam().want); }

// Keys match without regard to case, including two non-ASCII letters: the Kelvin sign (bytes E2 84
// AA) counts as k and the long s (C5 BF) as s, while a dotless i matches nothing. A repeated
// object merges into the earlier one: after enabled=true with password "a", a second `encryption`
// holding only "b" leaves enabled set and the password "b". A null clears an optional record but
// leaves scalars and encryption alone. Of several type mismatches the first in the document is
// reported, yet a syntax error anywhere takes precedence over them.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadPolicyTest,
    ::testing::Values(
        ReadCase{"Null", "null", "encryption{} "}, ReadCase{"EmptyObject", "{}", "encryption{} "},
        ReadCase{
            "AllFields",
            R"({"policy_version":"1.0","encryption":{"enabled":true,"mode":"password","user_password":"u",
                     "owner_password":"o","allow_print":true,"allow_copy":true,"allow_modify":true,
                     "crypto_profile":"compat"},"ack":{"required":true,"text":"OSS_DEFAULT","viewer_dependent":true},
                     "labels":{"mode":"visible","visible":{"text":"T","placement":"header","pages":"range",
                     "page_range":"1-2"},"invisible":{"enabled":true,"namespace":"ns"}},
                     "provenance":{"enabled":true,"document_id":"d","copy_id":"c"},
                     "tamper_detection":{"enabled":true,"hash_alg":"sha256","hash_profile":"external"}})",
            "policy_version=1.0 encryption{enabled mode=password user_password=u owner_password=o "
            "allow_print allow_copy allow_modify crypto_profile=compat } ack{required "
            "text=OSS_DEFAULT "
            "viewer_dependent } labels{mode=visible visible{text=T placement=header pages=range "
            "page_range=1-2 } invisible{enabled namespace=ns } } provenance{enabled document_id=d "
            "copy_id=c } tamper_detection{enabled hash_alg=sha256 hash_profile=external } "},
        ReadCase{"CaseInsensitiveKeys", R"({"POLICY_Version":"1.0","Encryption":{"ENABLED":true}})",
                 "policy_version=1.0 encryption{enabled } "},
        ReadCase{"KelvinSignFoldsToK", "{\"ac\xE2\x84\xAA\":{}}", "encryption{} ack{} "},
        ReadCase{"LongSFoldsToS", "{\"label\xC5\xBF\":{}}", "encryption{} labels{} "},
        ReadCase{"DotlessIDoesNotFold",
                 "{\"pol\xC4\xB1"
                 "cy_version\":\"1.0\"}",
                 "encryption{} "},
        ReadCase{"EscapedKeyMatches", R"({"\u0061ck":{}})", "encryption{} ack{} "},
        ReadCase{"UnknownKeysIgnoredAtEveryLevel",
                 R"({"x":[1,{"enabled":"no"}],"encryption":{"zzz":{"a":[[]]},"enabled":true},
                     "labels":{"visible":{"font":3,"text":"t"}}})",
                 "encryption{enabled } labels{visible{text=t } } "},
        ReadCase{"LaterScalarReplaces", R"({"policy_version":"1","POLICY_VERSION":"2"})",
                 "policy_version=2 encryption{} "},
        ReadCase{
            "LaterObjectMerges",
            R"({"encryption":{"enabled":true,"user_password":"a"},"encryption":{"user_password":"b"},
                     "labels":{"mode":"visible"},"labels":{"visible":{"text":"t"}}})",
            "encryption{enabled user_password=b } labels{mode=visible visible{text=t } } "},
        ReadCase{"NullLeavesScalarsAndEncryption",
                 R"({"policy_version":"1.0","policy_version":null,"encryption":{"enabled":true},
                     "encryption":null,"encryption":{"enabled":null}})",
                 "policy_version=1.0 encryption{enabled } "},
        ReadCase{"NullRemovesOptionalRecord",
                 R"({"ack":{"required":true},"ack":null,"labels":null})", "encryption{} "},
        ReadCase{"RecordAfterNullStartsFresh", R"({"ack":{"required":true},"ack":null,"ack":{}})",
                 "encryption{} ack{} "},
        ReadCase{"NullNestedOptional", R"({"labels":{"visible":{"text":"t"},"visible":null}})",
                 "encryption{} labels{} "},
        ReadCase{"InvalidUtf8BecomesReplacement", "{\"policy_version\":\"1.0\xFF\"}",
                 "policy_version=1.0\xEF\xBF\xBD encryption{} "},
        ReadCase{"StringForFlag", R"({"encryption":{"enabled":"true"}})",
                 "error: cannot read string into Policy.encryption.enabled of type bool"},
        ReadCase{"NumberForText", R"({"policy_version":1.0})",
                 "error: cannot read number into Policy.policy_version of type string"},
        ReadCase{"ObjectForText", R"({"labels":{"mode":{}}})",
                 "error: cannot read object into Policy.labels.mode of type string"},
        ReadCase{"FlagForRecord", R"({"ack":true})",
                 "error: cannot read bool into Policy.ack of type AckConfig"},
        ReadCase{"StringForRequiredRecord", R"({"encryption":"aes"})",
                 "error: cannot read string into Policy.encryption of type EncryptionConfig"},
        ReadCase{
            "ArrayForRecord", R"({"tamper_detection":[]})",
            "error: cannot read array into Policy.tamper_detection of type TamperDetectionConfig"},
        ReadCase{"ArrayForText", R"({"labels":{"visible":{"page_range":["1"]}}})",
                 "error: cannot read array into Policy.labels.visible.page_range of type string"},
        ReadCase{"PathUsesFieldKeys", R"({"LABELS":{"Mode":5}})",
                 "error: cannot read number into Policy.labels.mode of type string"},
        ReadCase{"FirstMismatchInDocumentOrder",
                 R"({"ack":{"text":1},"encryption":{"enabled":"x"}})",
                 "error: cannot read number into Policy.ack.text of type string"},
        ReadCase{"MismatchInsideSkippedValueIgnored",
                 R"({"ack":{"text":[{"required":"x"}]},"x":1})",
                 "error: cannot read array into Policy.ack.text of type string"},
        ReadCase{"SyntaxErrorBeatsEarlierMismatch", R"({"encryption":"x",})",
                 "error: invalid character '}' looking for beginning of object key string"},
        ReadCase{"TopLevelArray", "[]", "error: cannot read array into value of type Policy"},
        ReadCase{"TopLevelString", R"("x")", "error: cannot read string into value of type Policy"},
        ReadCase{"TopLevelNumber", "1", "error: cannot read number into value of type Policy"},
        ReadCase{"TopLevelFlag", "false", "error: cannot read bool into value of type Policy"}),
    [](const auto& info) { return info.param.name; });

// The result is meant for comparison with lower-case ASCII keys, so the five bytes of Kelvin sign
// and long s shrink to the two of "ks". Other non-ASCII letters keep their bytes and their case,
// and a byte that is not valid UTF-8 passes through unchanged instead of failing.
TEST(FoldKeyTest, FoldsOnlyWhatCanMeetAnAsciiKey) {
  EXPECT_EQ(FoldKey("Policy_VERSION"), "policy_version");
  EXPECT_EQ(FoldKey("\xE2\x84\xAA\xC5\xBF"), "ks");
  EXPECT_EQ(FoldKey("\xC3\x89"), "\xC3\x89");  // É stays: it can never equal an ASCII key
  EXPECT_EQ(FoldKey("a\xFF"), "a\xFF");
}

// A path under the temporary folder that no other test process uses.
std::string OwnTempPath(const std::string& name) {
  // The process id keeps test programs that run at the same time apart. Within one process the
  // caller must choose names that do not collide with those still in use.
  return ::testing::TempDir() + "/policy_" + std::to_string(getpid()) + "_" + name;
}

// Writes policy texts to files for the loader.
class LoadTest : public ::testing::Test {
 protected:
  // The stream is a temporary, destroyed at the end of its statement, so the text is flushed and
  // the file closed before the path is returned and the loader opens it. Binary mode and the
  // insertion of a std::string write the bytes exactly as given, including a NUL in the middle or
  // at the end.
  std::string Write(const std::string& text) {
    const std::string path = OwnTempPath(std::to_string(counter_++) + ".json");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // GoogleTest builds a new fixture object for each test, so the count restarts at 0 and a later
  // test in the same process reuses the same path. That works because opening the output stream
  // truncates what was there.
  int counter_ = 0;
};

// Keeps the order of the list and prints one line per entry, so comparing the result checks order
// and number of warnings as well as their wording.
std::string Warnings(const ValidationResult& r) {
  std::string out;
  for (const auto& w : r.Warnings) out += "[" + w.Code + "] " + w.Message + "\n";
  return out;
}

// The three expectations are independent: an invalid policy is still a loaded one. For the
// document `null`, the row expects the default crypto profile in the policy, the error about the
// required version, and no warnings.
struct LoadCase {
  std::string name;
  std::string text;
  std::string policy;    // Dump after defaults
  std::string error;     // validation message and field, "" when valid
  std::string warnings;  // one line per warning
};

// Uses WithParamInterface because LoadTest already derives from ::testing::Test; TestWithParam
// would bring in a second Test base.
class LoadTableTest : public LoadTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTableTest, Loads) {
  const LoadCase& c = GetParam();
  auto loaded = LoadWithOptions(Write(c.text), nullptr);
  // Stops the test here when the load fails, since the lines below dereference the result. An
  // invalid policy does not count as a failed load and passes this check.
  ASSERT_TRUE(loaded) << loaded.error().text();
  // The dump shows defaults already filled in, and their conditions differ. crypto_profile becomes
  // "strong" even with encryption off, while mode becomes "password" only when it is on. Hash
  // settings and document_id need their record to be enabled, but a present ack gets its text even
  // when not required. Texts that were given stay, even unusual ones.
  EXPECT_EQ(Dump(loaded->Policy), c.policy);
  const ValidationResult& r = loaded->Result;
  // Validity must agree with the absence of an expected error. The rows also show that values
  // under a switched-off feature are not refused: with encryption not enabled and labels off, mode
  // "x" and placement "side" still load as valid.
  EXPECT_EQ(r.Valid, c.error.empty());
  std::string error;
  // Errors in this table are expected to carry a `field` detail, which is joined to code and
  // message for the comparison. A rejection by engine option has other details, so it is checked
  // in a test of its own.
  if (r.Error)
    error = r.Error->Code + " " + r.Error->Message + " field=" + r.Error->Details->at("field");
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(Warnings(r), c.warnings);
}

// Holds only the shared start of the message. Each expectation appends the profile, as in "
// (profile=compat)".
const std::string kW001 = "Weak cryptography profile requested; proceeding with reduced security";

// A document without a version counts as legacy once an old key holds a non-empty value, unless
// `encryption` is an object. With password "pw" and a visible label, conversion sets version 1.0,
// turns encryption on and copies both texts; defaults then add strong, footer and all.
// Current-form records such as `labels` are dropped in that case, and a visible label wins over an
// invisible one. Unknown keys are sought in the original text, so legacy keys still bring a W008.
// That search is case-sensitive, unlike the read: "Labels" fills the record and is warned about as
// well.
INSTANTIATE_TEST_SUITE_P(
    Loader, LoadTableTest,
    ::testing::Values(
        LoadCase{"NullDocument", "null", "encryption{crypto_profile=strong } ",
                 "E001 policy_version is required field=policy_version", ""},
        LoadCase{"LabelsKeyInOtherCase", R"({"policy_version":"1.0","Labels":{"mode":"off"}})",
                 "policy_version=1.0 encryption{crypto_profile=strong } labels{mode=off } ", "",
                 "[W008] Unknown policy field \"Labels\" ignored\n"},
        LoadCase{
            "ExtraKeyAfterWeakProfileWarning",
            R"({"extra":1,"policy_version":"1.0","encryption":{"enabled":true,"user_password":"p",
                     "crypto_profile":"compat"}})",
            "policy_version=1.0 encryption{enabled mode=password user_password=p "
            "crypto_profile=compat } ",
            "",
            "[W001] " + kW001 +
                " (profile=compat)\n[W008] Unknown policy field \"extra\" ignored\n"},
        LoadCase{"UnknownKeysOncePerKeyInOrder",
                 R"({"b":1,"a\"\u0007":2,"b":3,"policy_version":"1.0"})",
                 "policy_version=1.0 encryption{crypto_profile=strong } ", "",
                 "[W008] Unknown policy field \"b\" ignored\n[W008] Unknown policy field "
                 "\"a\\\"\\a\" ignored\n"},
        LoadCase{"UnknownKeysAreCaseSensitiveAfterEscapes",
                 R"({"policy_versio\u006e":"1.0","ACK":null})",
                 "policy_version=1.0 encryption{crypto_profile=strong } ", "",
                 "[W008] Unknown policy field \"ACK\" ignored\n"},
        LoadCase{"LegacyPasswordAndVisibleLabel",
                 R"({"password":"pw","visible_label":"CONFIDENTIAL"})",
                 "policy_version=1.0 encryption{enabled mode=password user_password=pw "
                 "crypto_profile=strong } "
                 "labels{mode=visible visible{text=CONFIDENTIAL placement=footer pages=all } } ",
                 "",
                 "[W008] Unknown policy field \"password\" ignored\n"
                 "[W008] Unknown policy field \"visible_label\" ignored\n"},
        LoadCase{"LegacyKeyDerivationOnly", R"({"key_derivation":"pbkdf2"})",
                 "policy_version=1.0 encryption{enabled mode=password crypto_profile=strong } ",
                 "E001 encryption.user_password is required when encryption.enabled is true "
                 "field=encryption.user_password",
                 "[W008] Unknown policy field \"key_derivation\" ignored\n"},
        LoadCase{"LegacyInvisibleLabel",
                 R"({"password":"p","invisible_label":true,"provenance":null})",
                 "policy_version=1.0 encryption{enabled mode=password user_password=p "
                 "crypto_profile=strong } "
                 "labels{mode=invisible invisible{enabled namespace=com.brisven.v1 } } ",
                 "",
                 "[W008] Unknown policy field \"password\" ignored\n"
                 "[W008] Unknown policy field \"invisible_label\" ignored\n"},
        LoadCase{"LegacyVisibleWinsOverInvisible",
                 R"({"password":"p","visible_label":"V","invisible_label":true})",
                 "policy_version=1.0 encryption{enabled mode=password user_password=p "
                 "crypto_profile=strong } "
                 "labels{mode=visible visible{text=V placement=footer pages=all } } ",
                 "",
                 "[W008] Unknown policy field \"password\" ignored\n"
                 "[W008] Unknown policy field \"visible_label\" ignored\n"
                 "[W008] Unknown policy field \"invisible_label\" ignored\n"},
        LoadCase{"LegacyKeysMatchAnyCase", R"({"PASSWORD":"p"})",
                 "policy_version=1.0 encryption{enabled mode=password user_password=p "
                 "crypto_profile=strong } ",
                 "", "[W008] Unknown policy field \"PASSWORD\" ignored\n"},
        LoadCase{
            "LegacyDropsCurrentFormKeys",
            R"({"password":"p","labels":{"mode":"bogus"},"tamper_detection":{"enabled":true}})",
            "policy_version=1.0 encryption{enabled mode=password user_password=p "
            "crypto_profile=strong } ",
            "", "[W008] Unknown policy field \"password\" ignored\n"},
        LoadCase{"NotLegacyWhenEncryptionIsObject",
                 R"({"password":"p","encryption":{"enabled":false}})",
                 "encryption{crypto_profile=strong } ",
                 "E001 policy_version is required field=policy_version",
                 "[W008] Unknown policy field \"password\" ignored\n"},
        LoadCase{"NotLegacyWhenOnlyEmptyValues", R"({"password":"","invisible_label":false})",
                 "encryption{crypto_profile=strong } ",
                 "E001 policy_version is required field=policy_version",
                 "[W008] Unknown policy field \"password\" ignored\n"
                 "[W008] Unknown policy field \"invisible_label\" ignored\n"},
        LoadCase{"VersionedDocumentIsNeverLegacy", R"({"policy_version":"1.0","password":"p"})",
                 "policy_version=1.0 encryption{crypto_profile=strong } ", "",
                 "[W008] Unknown policy field \"password\" ignored\n"},
        LoadCase{"AckNullStaysAbsent", R"({"policy_version":"1.0","ack":null})",
                 "policy_version=1.0 encryption{crypto_profile=strong } ", "", ""},
        LoadCase{"AckDefaultTextWhateverRequired",
                 R"({"policy_version":"1.0","ack":{"required":false}})",
                 "policy_version=1.0 encryption{crypto_profile=strong } ack{text=OSS_DEFAULT } ",
                 "", ""},
        LoadCase{"EmptyLabels", R"({"policy_version":"1.0","labels":{}})",
                 "policy_version=1.0 encryption{crypto_profile=strong } labels{mode=off } ", "",
                 ""},
        LoadCase{"LabelsWithEmptyVisible",
                 R"({"policy_version":"1.0","labels":{"visible":{},"invisible":{}}})",
                 "policy_version=1.0 encryption{crypto_profile=strong } labels{mode=off "
                 "visible{placement=footer "
                 "pages=all } invisible{namespace=com.brisven.v1 } } ",
                 "", ""},
        LoadCase{"GivenValuesNeverReplaced",
                 R"({"policy_version":"1.0","encryption":{"mode":"x","crypto_profile":"y"},
                     "labels":{"mode":"off","visible":{"placement":"side","pages":"odd"}}})",
                 "policy_version=1.0 encryption{mode=x crypto_profile=y } labels{mode=off "
                 "visible{placement=side "
                 "pages=odd } } ",
                 "", ""},
        LoadCase{"DisabledRecordsGetNoDefaults",
                 R"({"policy_version":"1.0","encryption":{"enabled":false},"tamper_detection":{},
                     "provenance":{"enabled":false}})",
                 "policy_version=1.0 encryption{crypto_profile=strong } provenance{} "
                 "tamper_detection{} ",
                 "", ""},
        LoadCase{
            "EnabledRecordsGetDefaults",
            R"({"policy_version":"1.0","tamper_detection":{"enabled":true},"provenance":{"enabled":true,
                     "copy_id":"c7"}})",
            "policy_version=1.0 encryption{crypto_profile=strong } provenance{enabled "
            "document_id=auto "
            "copy_id=c7 } tamper_detection{enabled hash_alg=sha256 hash_profile=objects_only } ",
            "", ""}),
    [](const auto& info) { return info.param.name; });

// `error` is the complete text from the loader, including the prefix that says whether reading or
// parsing failed.
struct FailCase {
  std::string name;
  std::string text;
  std::string error;
};

class LoadFailureTest : public LoadTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(LoadFailureTest, Fails) {
  auto loaded = LoadWithOptions(Write(GetParam().text), nullptr);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), GetParam().error);
}

// The current-form type rules hold for legacy documents too: a password next to
// `"encryption":"aes"` fails on the type of encryption instead of being converted. A byte order
// mark is not skipped; its first byte, EF, is reported as the character ï. The NUL row needs the
// `s` suffix on its literal: built from a plain character pointer, the string would end before the
// NUL and the document would be a valid one.
INSTANTIATE_TEST_SUITE_P(
    Loader, LoadFailureTest,
    ::testing::Values(
        FailCase{"EmptyFile", "", "failed to parse policy JSON: unexpected end of JSON input"},
        FailCase{
            "ByteOrderMark", "\xEF\xBB\xBF{\"policy_version\":\"1.0\"}",
            "failed to parse policy JSON: invalid character 'ï' looking for beginning of value"},
        FailCase{"NulByte", "{\"policy_version\":\"1.0\"}\0"s,
                 "failed to parse policy JSON: invalid character '\\x00' after top-level value"},
        FailCase{"LegacyEncryptionString", R"({"password":"p","encryption":"aes"})",
                 "failed to parse policy JSON: cannot read string into Policy.encryption of type "
                 "EncryptionConfig"},
        FailCase{"LegacyProvenanceFlag", R"({"password":"p","provenance":true})",
                 "failed to parse policy JSON: cannot read bool into Policy.provenance of type "
                 "ProvenanceConfig"},
        FailCase{"TopLevelArray", R"([{"policy_version":"1.0"}])",
                 "failed to parse policy JSON: cannot read array into value of type Policy"}),
    [](const auto& info) { return info.param.name; });

// Nothing is created at this path, so the open step itself fails. The message names that step, the
// path and the reason.
TEST_F(LoadTest, MissingFile) {
  const std::string path = OwnTempPath("missing.json");
  auto loaded = LoadWithOptions(path, nullptr);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(),
            "failed to read policy file: open " + path + ": no such file or directory");
}

// The error here speaks of "read", not "open" as for a missing file, so the two causes can be told
// apart by their text.
TEST_F(LoadTest, DirectoryAsPath) {
  const std::string path = OwnTempPath("dir");
  ::mkdir(path.c_str(), 0700);
  auto loaded = LoadWithOptions(path, nullptr);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), "failed to read policy file: read " + path + ": is a directory");
  ::rmdir(path.c_str());
}

// A policy path that names something other than a small regular file is
// refused before it is read: a FIFO would block forever, a device never ends.
TEST_F(LoadTest, RefusesWhatIsNotASmallRegularFile) {
  // The name is cleared first because mkfifo fails when the path already exists, for instance left
  // by an earlier process that had the same id.
  const std::string fifo = OwnTempPath("fifo");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = OwnTempPath("huge.json");
  {
    std::FILE* f = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Extends the empty file to one byte above the bound, 16 << 20 = 16777216, so its size is
    // 16777217. ftruncate sets the size without the test having to write 16 MiB of data.
    ASSERT_EQ(::ftruncate(::fileno(f), static_cast<off_t>(kMaxPolicyFileBytes) + 1), 0);
    std::fclose(f);
  }
  // Built only now because the expected texts contain the paths. The limit is written out as a
  // number in the last one, so a change of kMaxPolicyFileBytes must be made here too.
  const struct {
    std::string path, want;
  } cases[] = {
      {fifo, "failed to read policy file: read " + fifo + ": not a regular file"},
      {"/dev/zero", "failed to read policy file: read /dev/zero: not a regular file"},
      {huge,
       "failed to read policy file: read " + huge + ": larger than the limit of 16777216 bytes"},
  };
  for (const auto& c : cases) {
    auto loaded = LoadWithOptions(c.path, nullptr);
    ASSERT_FALSE(loaded) << c.path;
    EXPECT_EQ(loaded.error().text(), c.want);
  }
  ::unlink(fifo.c_str());
  ::unlink(huge.c_str());
}

// The option changes the verdict, not the load: the call still succeeds, Valid becomes false, and
// the W001 warning stays in the list beside the error.
TEST_F(LoadTest, RejectWeakCryptoTurnsWarningIntoError) {
  const std::string path = Write(R"({"policy_version":"1.0","x":0,"encryption":{"enabled":true,
      "user_password":"p","crypto_profile":"legacy"}})");
  options::EngineOptions opts;
  opts.RejectWeakCrypto = true;
  auto loaded = LoadWithOptions(path, &opts);
  ASSERT_TRUE(loaded);
  const ValidationResult& r = loaded->Result;
  EXPECT_FALSE(r.Valid);
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.Error->Message, "weak crypto profile rejected by engine option reject_weak_crypto");
  // The details name the refused profile and the option responsible. They have no `field` entry,
  // which the table test above looks up for its errors.
  EXPECT_EQ(r.Error->Details,
            (receipt::DetailsMap{{"crypto_profile", "legacy"}, {"option", "reject_weak_crypto"}}));
  // Validation warnings precede those for unknown keys whatever the order in the document: "x" is
  // written before `encryption`, yet its W008 comes last.
  EXPECT_EQ(Warnings(r),
            "[W001] " + kW001 + " (profile=legacy)\n[W008] Unknown policy field \"x\" ignored\n");
}

// Through the loader a legacy `provenance` flag or `encryption` text never
// gets this far (the current-form read refuses them), so they are checked here.
TEST(ParseLegacyPolicyTest, ConvertsFlatForm) {
  // The encryption text acts only as a switch: "aes" turns encryption on and sets mode to
  // password, but appears nowhere in the result. A true `provenance` becomes an enabled record
  // without ids. crypto_profile is missing because this function leaves defaults to a later step.
  auto p = parseLegacyPolicy(R"({"provenance":true,"encryption":"aes"})");
  ASSERT_TRUE(p);
  EXPECT_EQ(Dump(*p),
            "policy_version=1.0 encryption{enabled mode=password } provenance{enabled } ");
  // Without `provenance` beside it, the encryption text alone is enough for the document to be
  // taken as legacy.
  p = parseLegacyPolicy(R"({"encryption":"aes"})");
  ASSERT_TRUE(p);
  EXPECT_EQ(Dump(*p), "policy_version=1.0 encryption{enabled mode=password } ");
}

TEST(ParseLegacyPolicyTest, RecognisesOnlyLegacyDocuments) {
  // Covers the separate reasons for a refusal: no old key, an old key with an empty value,
  // encryption as an object, broken JSON, a top level that is not an object, and a version key.
  // They all give an empty optional and no error, so a caller cannot tell malformed text from a
  // current-form document by this result.
  for (const char* text :
       {"null", "{}", R"({"password":""})", R"({"encryption":{}})", R"({"password":"p",)",
        R"(["password"])", R"({"policy_version":"1.0","labels":{}})"}) {
    EXPECT_FALSE(parseLegacyPolicy(text)) << text;
  }
}

// Text that is not a complete JSON object gives an empty list, not an error, so an empty list does
// not prove that the document is well formed. Only top-level keys count: in the last document "a"
// is reported, while the nested "b" and "c" are not, which makes one.
TEST(DetectUnknownFieldsTest, NothingForNonObjects) {
  EXPECT_TRUE(detectUnknownFields("null").empty());
  EXPECT_TRUE(detectUnknownFields(R"([{"x":1}])").empty());
  EXPECT_TRUE(detectUnknownFields(R"({"x":1)").empty());
  EXPECT_EQ(detectUnknownFields(R"({"a":{"b":1},"encryption":{"c":2}})").size(), 1u);
}

TEST(DefaultHelpersTest, ReturnGivenValueOrDefault) {
  EncryptionConfig e;
  EXPECT_EQ(defaultCryptoProfile(e), "strong");
  // The one helper here whose default depends on another field: with encryption off an empty mode
  // stays empty, and with it on the mode becomes "password". A given mode is returned unchanged.
  EXPECT_EQ(defaultEncryptionMode(e), "");
  e.Enabled = true;
  EXPECT_EQ(defaultEncryptionMode(e), "password");
  e.Mode = "other";
  EXPECT_EQ(defaultEncryptionMode(e), "other");
  // `{}` is a record with Enabled false, and the hash default is returned all the same. The helper
  // does not look at the flag, so the condition that keeps a disabled record free of defaults in a
  // loaded policy is applied outside it.
  EXPECT_EQ(defaultTamperHashAlg({}), "sha256");
  EXPECT_EQ(defaultTamperHashProfile({}), "objects_only");
  EXPECT_EQ(defaultLabelsMode({}), "off");
  EXPECT_EQ(defaultVisiblePlacement({}), "footer");
  EXPECT_EQ(defaultVisiblePages({}), "all");
  EXPECT_EQ(defaultAckText({}), "OSS_DEFAULT");
  // The initialisers follow the declaration order of AckConfig: Required, Text, ViewerDependent.
  // Reordering those fields would change what this line builds.
  EXPECT_EQ(defaultAckText(AckConfig{false, "X", false}), "X");
}

}  // namespace
}  // namespace brisven::policy
