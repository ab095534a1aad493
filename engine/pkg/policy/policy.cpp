/*
 * Turns the text of a policy file into a filled-in and validated Policy. Constant tables tie JSON
 * names to struct members, and the record reader uses them to build the current form or, when no
 * version is given, the flat legacy form, which is then converted. A separate pass over the same
 * text collects unknown top-level keys as warnings. LoadWithOptions runs these steps in order,
 * fills defaults before validating, and returns the policy together with the merged findings.
 */
#include "engine/pkg/policy/policy.h"

#include <set>

#include "engine/base/file.h"
#include "engine/base/text.h"
#include "engine/pkg/policy/json_reader.h"
#include "engine/pkg/policy/record_reader.h"
#include "engine/pkg/receipt/codes.h"

namespace brisven::policy {
namespace {

// Each entry pairs a JSON key with the member it fills: FlagField for booleans, TextField for
// strings. A new member is not read from JSON until it has an entry here; the tables below work
// the same way.
constexpr Field kEncryptionFields[] = {
    FlagField<&EncryptionConfig::Enabled>("enabled"),
    TextField<&EncryptionConfig::Mode>("mode"),
    TextField<&EncryptionConfig::UserPassword>("user_password"),
    TextField<&EncryptionConfig::OwnerPassword>("owner_password"),
    FlagField<&EncryptionConfig::AllowPrint>("allow_print"),
    FlagField<&EncryptionConfig::AllowCopy>("allow_copy"),
    FlagField<&EncryptionConfig::AllowModify>("allow_modify"),
    TextField<&EncryptionConfig::CryptoProfile>("crypto_profile"),
};
constexpr RecordType kEncryptionType{"EncryptionConfig", kEncryptionFields};

constexpr Field kAckFields[] = {
    FlagField<&AckConfig::Required>("required"),
    TextField<&AckConfig::Text>("text"),
    FlagField<&AckConfig::ViewerDependent>("viewer_dependent"),
};
constexpr RecordType kAckType{"AckConfig", kAckFields};

constexpr Field kVisibleFields[] = {
    TextField<&VisibleLabel::Text>("text"),
    TextField<&VisibleLabel::Placement>("placement"),
    TextField<&VisibleLabel::Pages>("pages"),
    TextField<&VisibleLabel::PageRange>("page_range"),
};
constexpr RecordType kVisibleType{"VisibleLabel", kVisibleFields};

constexpr Field kInvisibleFields[] = {
    FlagField<&InvisibleLabel::Enabled>("enabled"),
    TextField<&InvisibleLabel::Namespace>("namespace"),
};
constexpr RecordType kInvisibleType{"InvisibleLabel", kInvisibleFields};

// Nested records refer to the RecordType of their section, so the inner tables must be defined
// before the outer ones.
constexpr Field kLabelsFields[] = {
    TextField<&LabelsConfig::Mode>("mode"),
    OptionalRecordField<&LabelsConfig::Visible>("visible", kVisibleType),
    OptionalRecordField<&LabelsConfig::Invisible>("invisible", kInvisibleType),
};
constexpr RecordType kLabelsType{"LabelsConfig", kLabelsFields};

constexpr Field kProvenanceFields[] = {
    FlagField<&ProvenanceConfig::Enabled>("enabled"),
    TextField<&ProvenanceConfig::DocumentID>("document_id"),
    TextField<&ProvenanceConfig::CopyID>("copy_id"),
};
constexpr RecordType kProvenanceType{"ProvenanceConfig", kProvenanceFields};

constexpr Field kTamperFields[] = {
    FlagField<&TamperDetectionConfig::Enabled>("enabled"),
    TextField<&TamperDetectionConfig::HashAlg>("hash_alg"),
    TextField<&TamperDetectionConfig::HashProfile>("hash_profile"),
};
constexpr RecordType kTamperType{"TamperDetectionConfig", kTamperFields};

// Encryption is a plain member of Policy, while the other sections are optional, so their absence
// remains visible after parsing.
constexpr Field kPolicyFields[] = {
    TextField<&Policy::PolicyVersion>("policy_version"),
    RecordField<&Policy::Encryption>("encryption", kEncryptionType),
    OptionalRecordField<&Policy::Ack>("ack", kAckType),
    OptionalRecordField<&Policy::Labels>("labels", kLabelsType),
    OptionalRecordField<&Policy::Provenance>("provenance", kProvenanceType),
    OptionalRecordField<&Policy::TamperDetection>("tamper_detection", kTamperType),
};
constexpr RecordType kPolicyType{"Policy", kPolicyFields};

// The flat form of older policy documents; only read, never kept.
struct legacyPolicy {
  // Becomes the user password of the converted policy.
  std::string Password;
  std::string VisibleLabel;
  bool InvisibleLabel = false;
  bool Provenance = false;
  // This and KeyDerivation only help to recognize a legacy document; their values are not carried
  // into the converted policy.
  std::string Encryption;
  std::string KeyDerivation;
};

constexpr Field kLegacyFields[] = {
    TextField<&legacyPolicy::Password>("password"),
    TextField<&legacyPolicy::VisibleLabel>("visible_label"),
    FlagField<&legacyPolicy::InvisibleLabel>("invisible_label"),
    FlagField<&legacyPolicy::Provenance>("provenance"),
    TextField<&legacyPolicy::Encryption>("encryption"),
    TextField<&legacyPolicy::KeyDerivation>("key_derivation"),
};
constexpr RecordType kLegacyType{"legacyPolicy", kLegacyFields};

// Collects the distinct keys of a top-level object, in order of first
// appearance; anything else at the top leaves the list empty.
class TopLevelKeys : public JsonEvents {
 public:
  // Moves the list out, so it is called on an rvalue, once reading has finished.
  std::vector<std::string> keys() && {
    return object_ ? std::move(keys_) : std::vector<std::string>{};
  }

  void StartObject() override {
    if (depth_++ == 0) object_ = true;
  }
  void Key(std::string_view key) override {
    // Only depth 1 belongs to the top-level object. For {"a":{"b":1},"a":2} the list is just a: b
    // arrives at depth 2, and the second a is already in seen_.
    if (depth_ == 1 && seen_.emplace(key).second) keys_.emplace_back(key);
  }
  void EndObject() override { --depth_; }
  void StartArray() override { ++depth_; }
  void EndArray() override { --depth_; }
  void String(std::string_view) override {}
  void Bool(bool) override {}
  void Number() override {}
  void Null() override {}

 private:
  size_t depth_ = 0;
  bool object_ = false;
  std::set<std::string, std::less<>> seen_;
  std::vector<std::string> keys_;
};

// Compares exactly, so a key that differs only in case is unknown.
bool IsKnownTopLevelKey(std::string_view key) {
  for (std::string_view k : kKnownTopLevelKeys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

// Reads the current form only: no defaults, no validation and no legacy conversion.
base::Result<Policy> parsePolicy(std::string_view text) {
  return ReadRecordAs<Policy>(text, kPolicyType);
}

// Returns nothing both when the text does not read as the legacy form and when it sets none of its
// fields, so the caller keeps the policy it already has.
std::optional<Policy> parseLegacyPolicy(std::string_view text) {
  auto legacy = ReadRecordAs<legacyPolicy>(text, kLegacyType);
  if (!legacy) return std::nullopt;
  const legacyPolicy& l = *legacy;
  // Empty strings and false count as not set: {"password":""} alone is not taken for a legacy
  // policy.
  if (l.Password.empty() && l.VisibleLabel.empty() && !l.InvisibleLabel && !l.Provenance &&
      l.Encryption.empty() && l.KeyDerivation.empty()) {
    return std::nullopt;
  }
  Policy p;
  p.PolicyVersion = "1.0";
  // The flat form has no switch for encryption, so each converted policy has it enabled in
  // password mode.
  p.Encryption.Enabled = true;
  p.Encryption.Mode = "password";
  p.Encryption.UserPassword = l.Password;
  // Visible text wins: a document with both visible_label and invisible_label gets only the
  // visible label.
  if (!l.VisibleLabel.empty()) {
    p.Labels.emplace();
    p.Labels->Mode = "visible";
    p.Labels->Visible.emplace();
    p.Labels->Visible->Text = l.VisibleLabel;
  } else if (l.InvisibleLabel) {
    p.Labels.emplace();
    p.Labels->Mode = "invisible";
    p.Labels->Invisible.emplace();
    p.Labels->Invisible->Enabled = true;
  }
  // The identifiers stay empty here; applyDefaults later sets them to "auto".
  if (l.Provenance) {
    p.Provenance.emplace();
    p.Provenance->Enabled = true;
  }
  return p;
}

std::vector<receipt::Warning> detectUnknownFields(std::string_view text) {
  TopLevelKeys collector;
  // A syntax error gives no warnings at all, even if some keys were collected before it.
  if (!ReadJson(text, collector)) return {};
  std::vector<receipt::Warning> warnings;
  for (const std::string& key : std::move(collector).keys()) {
    if (!IsKnownTopLevelKey(key)) {
      warnings.push_back(
          receipt::Warning{receipt::code::kUnknownPolicyFields,
                           "Unknown policy field " + base::QuoteForMessage(key) + " ignored"});
    }
  }
  return warnings;
}

// Only a failed read or parse makes this return an error. What validation finds comes back inside
// the LoadResult, beside the policy, so the caller must look at it there.
base::Result<LoadResult> LoadWithOptions(const std::string& path,
                                         const options::EngineOptions* opts) {
  auto text = base::ReadRegularFile(path, kMaxPolicyFileBytes);
  if (!text) return base::Wrapf("failed to read policy file", text.error());
  auto parsed = parsePolicy(*text);
  if (!parsed) return base::Wrapf("failed to parse policy JSON", parsed.error());
  Policy policy = std::move(*parsed);
  // A missing version is the sign of a possible legacy document. If the conversion yields nothing,
  // the policy parsed above goes on to validation with its version still empty.
  if (policy.PolicyVersion.empty()) {
    if (std::optional<Policy> converted = parseLegacyPolicy(*text)) policy = std::move(*converted);
  }
  // Works from the original text, because a Policy has no place for keys it does not know.
  std::vector<receipt::Warning> unknown = detectUnknownFields(*text);
  // Must come before validation, so that the checks see the same values the caller receives.
  policy.applyDefaults();
  ValidationResult result = policy.ValidateWithOptions(opts);
  // Unknown-field warnings follow those from validation, in the order the keys first appear in the
  // file.
  result.Warnings.insert(result.Warnings.end(), unknown.begin(), unknown.end());
  return LoadResult{std::move(policy), std::move(result)};
}

}  // namespace brisven::policy
