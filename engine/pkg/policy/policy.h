// The policy: what to do to one PDF. Records, loading from a JSON file
// (current and legacy flat form), unknown-key warnings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/pkg/options/options.h"
#include "engine/pkg/policy/validate.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::policy {

// Texts are empty when not given, flags false; an optional record is absent
// when not given, which is not the same as present with empty fields.

struct EncryptionConfig {
  bool Enabled = false;
  std::string Mode;
  std::string UserPassword;
  std::string OwnerPassword;
  bool AllowPrint = false;
  bool AllowCopy = false;
  bool AllowModify = false;
  std::string CryptoProfile;
};

struct AckConfig {
  bool Required = false;
  std::string Text;
  bool ViewerDependent = false;
};

struct VisibleLabel {
  std::string Text;
  std::string Placement;
  std::string Pages;
  std::string PageRange;
};

struct InvisibleLabel {
  bool Enabled = false;
  std::string Namespace;
};

struct LabelsConfig {
  std::string Mode;
  std::optional<VisibleLabel> Visible;
  std::optional<InvisibleLabel> Invisible;
};

struct ProvenanceConfig {
  bool Enabled = false;
  std::string DocumentID;
  std::string CopyID;
};

struct TamperDetectionConfig {
  bool Enabled = false;
  std::string HashAlg;
  std::string HashProfile;
};

struct Policy {
  std::string PolicyVersion;
  EncryptionConfig Encryption;
  std::optional<AckConfig> Ack;
  std::optional<LabelsConfig> Labels;
  std::optional<ProvenanceConfig> Provenance;
  std::optional<TamperDetectionConfig> TamperDetection;

  // Fills empty fields with their defaults, in place (defaults.cpp).
  void applyDefaults();

  // Validation (validate.cpp). `opts` may be null.
  ValidationResult Validate() const;
  ValidationResult ValidateWithOptions(const options::EngineOptions* opts) const;
  std::optional<receipt::Error> validateVersion() const;
  std::optional<receipt::Error> validateEncryption(ValidationResult& result) const;
  std::optional<receipt::Error> validateAck() const;
  std::optional<receipt::Error> validateLabels() const;
  std::optional<receipt::Error> validateTamperDetection() const;
};

// The top-level keys of the current form.
// A policy is a few kilobytes of JSON; the bound keeps a device or a huge
// file given by mistake from being read into memory.
inline constexpr size_t kMaxPolicyFileBytes = size_t{16} << 20;

inline constexpr std::string_view kKnownTopLevelKeys[] = {
    "policy_version", "encryption", "ack", "labels", "provenance", "tamper_detection",
};

struct LoadResult {
  policy::Policy Policy;            // also when invalid
  policy::ValidationResult Result;  // validation warnings, then one W008 per unknown key
};

// Reads, converts, defaults and validates one policy file. Fails only when
// the file cannot be read or is not a policy document; an invalid policy is
// a result with Valid false. `opts` may be null.
base::Result<LoadResult> LoadWithOptions(const std::string& path,
                                         const options::EngineOptions* opts);

// The policy a legacy flat document converts to, or nothing when `text` is
// not one.
std::optional<Policy> parseLegacyPolicy(std::string_view text);

// One W008 warning per distinct top-level key that is not a known key, in
// the order of first appearance.
std::vector<receipt::Warning> detectUnknownFields(std::string_view text);

// Reads `text` as a current-form document, without defaults.
base::Result<Policy> parsePolicy(std::string_view text);

}  // namespace brisven::policy
