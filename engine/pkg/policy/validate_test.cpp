/*
 * Pins the exact outcome of policy validation, including messages, field names, warnings and which
 * violation wins when there are several. Each table case is a JSON policy that is parsed,
 * validated with options, and compared as one flattened string. The same case is then validated
 * again after defaults are filled in, and must give the same string. Separate tests cover
 * validation without options and the two helpers that build and record an error.
 */
#include "engine/pkg/policy/validate.h"

#include <gtest/gtest.h>

#include "engine/pkg/policy/policy.h"

namespace brisven::policy {
namespace {

// Written out here and not fetched from the catalogue, so a changed catalogue text fails these
// tests. It is a std::string because the cases join it to literals with +, which two plain
// literals do not allow.
const std::string kW001 = "Weak cryptography profile requested; proceeding with reduced security";

// "valid", or "MESSAGE field=FIELD"; then the warnings, one per line.
std::string Outcome(const ValidationResult& r) {
  std::string out;
  if (r.Valid) {
    out = "valid";
    // A valid result that still holds an error gets a marker no case expects, so this
    // contradiction fails the comparison. The next branch does the same for an invalid result
    // without an error.
    if (r.Error) out += " (with error!)";
  } else if (!r.Error) {
    out = "invalid without error";
  } else {
    out = r.Error->Message;
    // The code is printed only when it differs from E001, so an expected text that shows no code
    // also asserts E001.
    if (r.Error->Code != "E001") out += " code=" + r.Error->Code;
    // Details are optional, and an absent map is replaced by an empty one, which adds nothing.
    // Pairs follow the order of the map, so crypto_profile is expected before option although the
    // validator lists them the other way round.
    for (const auto& [k, v] : r.Error->Details.value_or(receipt::DetailsMap{}))
      out += " " + k + "=" + v;
  }
  // Each warning starts a new line, so the comparison also fixes their number and order.
  for (const auto& w : r.Warnings) out += "\n[" + w.Code + "] " + w.Message;
  return out;
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// Cases that leave out the last member run without rejection of weak profiles.
struct Case {
  std::string name;
  std::string text;  // the policy, read without defaults
  std::string want;
  bool reject_weak = false;
};

class ValidateTest : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateTest, Validates) {
  const Case& c = GetParam();
  auto p = parsePolicy(c.text);
  // Stops the case here on a parse failure, since the lines below dereference the result.
  ASSERT_TRUE(p) << p.error().text();
  options::EngineOptions opts;
  // Options are passed in every case, so a false flag shows that their mere presence changes
  // nothing.
  opts.RejectWeakCrypto = c.reject_weak;
  EXPECT_EQ(Outcome(p->ValidateWithOptions(&opts)), c.want);
  // Defaults change nothing that validation sees.
  Policy defaulted = *p;
  // Works on a copy, so the parsed policy stays as it was read. The outcomes agree because the
  // validators apply the defaults themselves: labels without a mode count as "off" both before and
  // after this call.
  defaulted.applyDefaults();
  EXPECT_EQ(Outcome(defaulted.ValidateWithOptions(&opts)), c.want);
}

// A macro and not a constant, because it is joined to the neighbouring literals at compile time.
// It ends in a comma, so another member must follow; the minimal case adds an unknown key "x" for
// that reason.
#define V1 R"("policy_version":"1.0",)"

INSTANTIATE_TEST_SUITE_P(
    Rules, ValidateTest,
    ::testing::Values(
        Case{"Minimal", "{" V1 R"("x":0})", "valid"},
        Case{"VersionMissing", "{}", "policy_version is required field=policy_version"},
        Case{"VersionReportedFirst",
             R"({"policy_version":"2.0","encryption":{"enabled":true,"mode":"x"}})",
             "unsupported policy_version \"2.0\" (expected 1.0) field=policy_version"},
        Case{"VersionWithBlank", R"({"policy_version":"1.0 "})",
             "unsupported policy_version \"1.0 \" (expected 1.0) field=policy_version"},
        Case{"VersionQuotedWithEscapes", R"({"policy_version":"\"1\"\n"})",
             "unsupported policy_version \"\\\"1\\\"\\n\" (expected 1.0) field=policy_version"},
        Case{"DisabledEncryptionNotExamined",
             "{" V1 R"("encryption":{"mode":"rot13","crypto_profile":"weird"}})", "valid"},
        Case{"ModeIsCaseSensitive",
             "{" V1 R"("encryption":{"enabled":true,"mode":"Password","user_password":"p"}})",
             "encryption.mode must be 'password' in V1 field=encryption.mode"},
        Case{"UserPasswordBeforeProfile",
             "{" V1 R"("encryption":{"enabled":true,"crypto_profile":"weird"}})",
             "encryption.user_password is required when encryption.enabled is true "
             "field=encryption.user_password"},
        Case{"UnknownProfile",
             "{" V1
             R"("encryption":{"enabled":true,"user_password":"p","crypto_profile":"Strong"}})",
             "crypto_profile must be one of strong|compat|legacy field=encryption.crypto_profile"},
        Case{
            "StrongPasswordThatSaslprepChanges",
            "{" V1
            R"("encryption":{"enabled":true,"user_password":"a\u00a0b","crypto_profile":"strong"}})",
            "encryption.user_password: SASLprep changes character 2 (mapped to a space), so "
            "readers would not accept the password as typed field=encryption.user_password"},
        Case{"OwnerPasswordCheckedToo",
             "{" V1
             R"("encryption":{"enabled":true,"user_password":"p","owner_password":"ow\u00adner"}})",
             "encryption.owner_password: SASLprep changes character 3 (removed), so readers "
             "would not accept the password as typed field=encryption.owner_password"},
        Case{"AutoProfileReadAsStrong",
             "{" V1
             R"("encryption":{"enabled":true,"user_password":"\uff21","crypto_profile":"auto"}})",
             "encryption.user_password: SASLprep changes character 1 (changed by normalisation), "
             "so readers would not accept the password as typed field=encryption.user_password"},
        Case{"UnchangedNonAsciiPasswordIsValid",
             "{" V1 R"("encryption":{"enabled":true,"user_password":"\u043f\u0430\u0440"}})",
             "valid"},
        Case{"CompatPasswordsAreNotPrepared",
             "{" V1
             R"("encryption":{"enabled":true,"user_password":"\ufb01","crypto_profile":"compat"}})",
             "valid\n[W001] " + kW001 + " (profile=compat)"},
        Case{"StrongProfileNoWarning",
             "{" V1 R"("encryption":{"enabled":true,"user_password":"p"}})", "valid"},
        Case{"LegacyProfileWarns",
             "{" V1
             R"("encryption":{"enabled":true,"user_password":"p","crypto_profile":"legacy"}})",
             "valid\n[W001] " + kW001 + " (profile=legacy)"},
        Case{"LegacyProfileRejected",
             "{" V1
             R"("encryption":{"enabled":true,"user_password":"p","crypto_profile":"legacy"}})",
             "weak crypto profile rejected by engine option reject_weak_crypto "
             "crypto_profile=legacy "
             "option=reject_weak_crypto\n[W001] " +
                 kW001 + " (profile=legacy)",
             true},
        Case{"WarningKeptWhenLaterCheckFails",
             "{" V1 R"("encryption":{"enabled":true,"user_password":"p","crypto_profile":"compat"},
                 "labels":{"mode":"sideways"}})",
             "labels.mode must be visible|invisible|off field=labels.mode\n[W001] " + kW001 +
                 " (profile=compat)",
             true},
        Case{"RejectWithoutWeakProfileIsValid",
             "{" V1 R"("encryption":{"enabled":true,"user_password":"p"}})", "valid", true},
        Case{"AckTextChecked", "{" V1 R"("ack":{"required":false,"text":"custom"}})",
             "only OSS_DEFAULT is supported in V1 field=ack.text"},
        Case{"AckEmptyTextValid", "{" V1 R"("ack":{}})", "valid"},
        Case{"AckBeforeLabels", "{" V1 R"("ack":{"text":"x"},"labels":{"mode":"x"}})",
             "only OSS_DEFAULT is supported in V1 field=ack.text"},
        Case{"LabelsModeCaseSensitive", "{" V1 R"("labels":{"mode":"VISIBLE"}})",
             "labels.mode must be visible|invisible|off field=labels.mode"},
        Case{"LabelsOffIgnoresRecords",
             "{" V1 R"("labels":{"mode":"off","visible":{"placement":"left"}}})", "valid"},
        Case{"LabelsEmptyModeIsOff", "{" V1 R"("labels":{"visible":{"placement":"left"}}})",
             "valid"},
        Case{"InvisibleNeedsRecord", "{" V1 R"("labels":{"mode":"invisible"}})",
             "labels.invisible configuration required when mode=invisible field=labels.invisible"},
        Case{"InvisibleDisabledIsValid",
             "{" V1 R"("labels":{"mode":"invisible","invisible":{"enabled":false}}})", "valid"},
        Case{"VisibleNeedsRecord", "{" V1 R"("labels":{"mode":"visible"}})",
             "labels.visible configuration required when mode=visible field=labels.visible"},
        Case{"VisibleNeedsText",
             "{" V1 R"("labels":{"mode":"visible","visible":{"placement":"left"}}})",
             "labels.visible.text is required when mode=visible field=labels.visible.text"},
        Case{
            "Placement",
            "{" V1
            R"("labels":{"mode":"visible","visible":{"text":"t","placement":"left","pages":"x"}}})",
            "placement must be footer|header field=labels.visible.placement"},
        Case{
            "Pages",
            "{" V1
            R"("labels":{"mode":"visible","visible":{"text":"t","placement":"header","pages":"All"}}})",
            "pages must be all|first|range field=labels.visible.pages"},
        Case{"RangeNeedsPageRange",
             "{" V1 R"("labels":{"mode":"visible","visible":{"text":"t","pages":"range"}}})",
             "page_range required when pages=range field=labels.visible.page_range"},
        Case{
            "AnyPageRangeAccepted",
            "{" V1
            R"("labels":{"mode":"visible","visible":{"text":"t","pages":"range","page_range":"99-1,z"}}})",
            "valid"},
        Case{"TamperDisabledNotExamined",
             "{" V1 R"("tamper_detection":{"hash_alg":"md5","hash_profile":"x"}})", "valid"},
        Case{"TamperAlgCaseSensitive",
             "{" V1 R"("tamper_detection":{"enabled":true,"hash_alg":"SHA256"}})",
             "only sha256 is supported in V1 field=tamper_detection.hash_alg"},
        Case{"TamperProfile",
             "{" V1 R"("tamper_detection":{"enabled":true,"hash_profile":"everything"}})",
             "invalid hash_profile field=tamper_detection.hash_profile"},
        Case{"TamperProfilesAccepted",
             "{" V1 R"("tamper_detection":{"enabled":true,"hash_profile":"content_streams"}})",
             "valid"},
        Case{"ProvenanceNeverChecked",
             "{" V1 R"("provenance":{"enabled":true,"document_id":"","copy_id":"?"}})", "valid"}),
    [](const auto& info) { return info.param.name; });

// The table runs under the prefix Rules/, so this plain test can share the suite name with it. It
// covers the null options pointer, which the table does not pass.
TEST(ValidateTest, WithoutOptionsWeakProfileOnlyWarns) {
  auto p = parsePolicy(
      "{" V1 R"("encryption":{"enabled":true,"user_password":"p","crypto_profile":"compat"}})");
  ASSERT_TRUE(p);
  EXPECT_EQ(Outcome(p->ValidateWithOptions(nullptr)),
            "valid\n[W001] " + kW001 + " (profile=compat)");
  // Validate takes no options, so it must agree with the call above.
  EXPECT_EQ(Outcome(p->Validate()), "valid\n[W001] " + kW001 + " (profile=compat)");
}

TEST(ValidationErrorTest, CarriesCodeMessageAndField) {
  receipt::Error e = validationError("m", "a.b");
  EXPECT_EQ(e.Code, "E001");
  EXPECT_EQ(e.Message, "m");
  // The inner parentheses keep the macro from splitting the braced list at its comma. An absent
  // map would compare unequal, so this also proves that details are set.
  EXPECT_EQ(e.Details, (receipt::DetailsMap{{"field", "a.b"}}));
  ValidationResult r;
  // Passes a copy of e into a result that starts out valid, so the flag checked next must have
  // been changed by this call.
  fail(r, e);
  EXPECT_FALSE(r.Valid);
  EXPECT_EQ(r.Error->Message, "m");
}

}  // namespace
}  // namespace brisven::policy
