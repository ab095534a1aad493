/*
 * Judges a policy in a fixed sequence of checks, each of which returns either nothing or the error
 * that ends the sequence, so a caller sees one violation at a time. Warnings travel separately:
 * the encryption check adds them to the result it is handed, and they stay there whatever a later
 * check finds. Many settings are read through the default functions, so that an unset field is
 * judged by the value it will take. Engine options are applied last, and can turn a warning about
 * a weak profile into a failure.
 */
#include "engine/pkg/policy/validate.h"

#include "engine/base/text.h"
#include "engine/pdfcore/security/password.h"
#include "engine/pkg/policy/defaults.h"
#include "engine/pkg/policy/policy.h"
#include "engine/pkg/receipt/codes.h"

namespace brisven::policy {

namespace {

// The last enumerator leaves the switch for the final return, so a value outside the enumeration
// also yields usable text and not a missing return.
const char* describeChange(pdfcore::SaslprepChange kind) {
  switch (kind) {
    case pdfcore::SaslprepChange::MappedToSpace:
      return "mapped to a space";
    case pdfcore::SaslprepChange::Removed:
      return "removed";
    case pdfcore::SaslprepChange::Normalised:
      break;
  }
  return "changed by normalisation";
}

// AES-256 keys are made from the SASLprep form of a password, and most
// readers hash what the user types without preparing it: a password that
// SASLprep changes makes a file that opens only with a form nobody types.
// The message names the position, never the character: the receipt must
// not give away any part of the password.
std::optional<receipt::Error> refuseChangedPassword(const std::string& password,
                                                    const std::string& field) {
  // An empty password has nothing to change and passes, which is why an owner password may be left
  // out.
  const std::optional<pdfcore::SaslprepChangeAt> change = pdfcore::FirstSaslprepChange(password);
  if (!change) return std::nullopt;
  // Positions count from 1: for "a", U+00A0, "b" the message says character 2, mapped to a space.
  return validationError(
      field + ": SASLprep changes character " + std::to_string(change->character) + " (" +
          describeChange(change->kind) + "), so readers would not accept the password as typed",
      field);
}

}  // namespace

receipt::Error validationError(std::string message, std::string field) {
  return receipt::Error{receipt::code::kPolicyInvalid, std::move(message),
                        receipt::DetailsMap{{"field", std::move(field)}}};
}

// Leaves the warnings alone, so an invalid result can still carry those gathered earlier.
void fail(ValidationResult& result, receipt::Error error) {
  result.Valid = false;
  result.Error = std::move(error);
}

std::optional<receipt::Error> Policy::validateVersion() const {
  if (PolicyVersion.empty()) return validationError("policy_version is required", "policy_version");
  // The match is exact: "1.0 " with a trailing blank is refused, and quoting the value makes that
  // blank visible in the message.
  if (PolicyVersion != "1.0") {
    return validationError(
        "unsupported policy_version " + base::QuoteForMessage(PolicyVersion) + " (expected 1.0)",
        "policy_version");
  }
  return std::nullopt;
}

std::optional<receipt::Error> Policy::validateEncryption(ValidationResult& result) const {
  // Nothing below is looked at while encryption is off, so even an unknown mode or profile passes
  // then.
  if (!Encryption.Enabled) return std::nullopt;
  if (defaultEncryptionMode(Encryption) != "password") {
    return validationError("encryption.mode must be 'password' in V1", "encryption.mode");
  }
  // Tested before the profile, so a policy with no user password and an unknown profile reports
  // the password.
  if (Encryption.UserPassword.empty()) {
    return validationError("encryption.user_password is required when encryption.enabled is true",
                           "encryption.user_password");
  }
  const std::string profile = defaultCryptoProfile(Encryption);
  // "auto" is what the encryption stage also reads as "strong".
  if (profile == "strong" || profile == "auto") {
    if (auto err = refuseChangedPassword(Encryption.UserPassword, "encryption.user_password")) {
      return err;
    }
    // Reached only when the user password passed; if both would be changed, the user password is
    // the one reported.
    if (auto err = refuseChangedPassword(Encryption.OwnerPassword, "encryption.owner_password")) {
      return err;
    }
  }
  if (profile == "compat" || profile == "legacy") {
    // Weak profiles are accepted with a warning, and their passwords skip the SASLprep check
    // above. ValidateWithOptions finds this warning by its code, so a change of code here must be
    // made there too.
    result.Warnings.push_back(receipt::Warning{
        receipt::code::kWeakProfile,
        receipt::WarningMessage(receipt::code::kWeakProfile) + " (profile=" + profile + ")"});
    return std::nullopt;
  }
  if (profile != "strong") {
    return validationError("crypto_profile must be one of strong|compat|legacy",
                           "encryption.crypto_profile");
  }
  return std::nullopt;
}

std::optional<receipt::Error> Policy::validateAck() const {
  // The text is checked whenever the record is present, even if acknowledgment is not required. An
  // empty text passes as the default.
  if (Ack && defaultAckText(*Ack) != "OSS_DEFAULT") {
    return validationError("only OSS_DEFAULT is supported in V1", "ack.text");
  }
  return std::nullopt;
}

std::optional<receipt::Error> Policy::validateLabels() const {
  if (!Labels) return std::nullopt;
  const std::string mode = defaultLabelsMode(*Labels);
  // An empty mode also ends here, as its default is "off"; label records that are present are then
  // ignored, whatever they hold.
  if (mode == "off") return std::nullopt;
  if (mode == "invisible") {
    // Only the presence of the record counts: one with enabled set to false still passes.
    if (!Labels->Invisible) {
      return validationError("labels.invisible configuration required when mode=invisible",
                             "labels.invisible");
    }
    return std::nullopt;
  }
  if (mode != "visible")
    return validationError("labels.mode must be visible|invisible|off", "labels.mode");

  if (!Labels->Visible) {
    return validationError("labels.visible configuration required when mode=visible",
                           "labels.visible");
  }
  // The presence test above must stay ahead of this dereference.
  const VisibleLabel& v = *Labels->Visible;
  if (v.Text.empty()) {
    return validationError("labels.visible.text is required when mode=visible",
                           "labels.visible.text");
  }
  const std::string placement = defaultVisiblePlacement(v);
  if (placement != "footer" && placement != "header") {
    return validationError("placement must be footer|header", "labels.visible.placement");
  }
  const std::string pages = defaultVisiblePages(v);
  if (pages != "all" && pages != "first" && pages != "range") {
    return validationError("pages must be all|first|range", "labels.visible.pages");
  }
  // Only an empty range is refused here. The syntax is not examined, so "99-1,z" passes.
  if (pages == "range" && v.PageRange.empty()) {
    return validationError("page_range required when pages=range", "labels.visible.page_range");
  }
  return std::nullopt;
}

std::optional<receipt::Error> Policy::validateTamperDetection() const {
  // An absent record and a disabled one are treated alike, and their algorithm and profile go
  // unread.
  if (!TamperDetection || !TamperDetection->Enabled) return std::nullopt;
  if (defaultTamperHashAlg(*TamperDetection) != "sha256") {
    return validationError("only sha256 is supported in V1", "tamper_detection.hash_alg");
  }
  const std::string profile = defaultTamperHashProfile(*TamperDetection);
  if (profile != "objects_only" && profile != "content_streams" && profile != "external") {
    return validationError("invalid hash_profile", "tamper_detection.hash_profile");
  }
  return std::nullopt;
}

// Once err is set, each later check is skipped, so the order of these lines decides which
// violation is reported when there are several.
ValidationResult Policy::Validate() const {
  ValidationResult result;
  std::optional<receipt::Error> err = validateVersion();
  if (!err) err = validateEncryption(result);
  if (!err) err = validateAck();
  if (!err) err = validateLabels();
  if (!err) err = validateTamperDetection();
  if (err) fail(result, std::move(*err));
  return result;
}

ValidationResult Policy::ValidateWithOptions(const options::EngineOptions* opts) const {
  ValidationResult result = Validate();
  // An earlier violation keeps its own error, and null options give the same outcome as Validate.
  if (!result.Valid || opts == nullptr || !opts->RejectWeakCrypto) return result;
  for (const receipt::Warning& w : result.Warnings) {
    if (w.Code != receipt::code::kWeakProfile) continue;
    // The warning stays in the list beside the new error. One match is enough, hence the break
    // that follows.
    fail(result, receipt::Error{receipt::code::kPolicyInvalid,
                                "weak crypto profile rejected by engine option reject_weak_crypto",
                                receipt::DetailsMap{{"option", "reject_weak_crypto"},
                                                    {"crypto_profile", Encryption.CryptoProfile}}});
    break;
  }
  return result;
}

}  // namespace brisven::policy
