/*
 * Fills empty policy fields with their default values, treating an empty string as not set. Each
 * helper returns the effective value of one field without touching its config, and applyDefaults
 * writes those values back into the policy. Absent sections stay absent and no Enabled flag
 * changes, so filling cannot switch a feature on.
 */
#include "engine/pkg/policy/defaults.h"

namespace brisven::policy {
namespace {

std::string OrDefault(const std::string& value, const char* fallback) {
  return value.empty() ? std::string(fallback) : value;
}

// Keeps a value that is already set, so a second run of applyDefaults changes nothing.
void FillIfEmpty(std::string& field, std::string value) {
  if (field.empty()) field = std::move(value);
}

}  // namespace

std::string defaultCryptoProfile(const EncryptionConfig& e) {
  return OrDefault(e.CryptoProfile, "strong");
}

std::string defaultEncryptionMode(const EncryptionConfig& e) {
  return e.Enabled ? OrDefault(e.Mode, "password") : e.Mode;
}

std::string defaultTamperHashAlg(const TamperDetectionConfig& t) {
  return OrDefault(t.HashAlg, "sha256");
}

std::string defaultTamperHashProfile(const TamperDetectionConfig& t) {
  return OrDefault(t.HashProfile, "objects_only");
}

std::string defaultLabelsMode(const LabelsConfig& l) { return OrDefault(l.Mode, "off"); }

std::string defaultVisiblePlacement(const VisibleLabel& v) {
  return OrDefault(v.Placement, "footer");
}

std::string defaultVisiblePages(const VisibleLabel& v) { return OrDefault(v.Pages, "all"); }

std::string defaultAckText(const AckConfig& a) { return OrDefault(a.Text, "OSS_DEFAULT"); }

void Policy::applyDefaults() {
  // The crypto profile is filled even when encryption is disabled; the mode is not.
  FillIfEmpty(Encryption.CryptoProfile, defaultCryptoProfile(Encryption));
  if (Encryption.Enabled) FillIfEmpty(Encryption.Mode, defaultEncryptionMode(Encryption));
  if (TamperDetection && TamperDetection->Enabled) {
    FillIfEmpty(TamperDetection->HashAlg, defaultTamperHashAlg(*TamperDetection));
    FillIfEmpty(TamperDetection->HashProfile, defaultTamperHashProfile(*TamperDetection));
  }
  if (Labels) {
    FillIfEmpty(Labels->Mode, defaultLabelsMode(*Labels));
    // An invisible label gets its namespace whatever its Enabled flag says, unlike the tamper and
    // provenance sections, which are filled only when enabled.
    if (Labels->Invisible) FillIfEmpty(Labels->Invisible->Namespace, kDefaultInvisibleNamespace);
    if (Labels->Visible) {
      FillIfEmpty(Labels->Visible->Placement, defaultVisiblePlacement(*Labels->Visible));
      FillIfEmpty(Labels->Visible->Pages, defaultVisiblePages(*Labels->Visible));
    }
  }
  if (Provenance && Provenance->Enabled) {
    FillIfEmpty(Provenance->DocumentID, kAutoIdentifier);
    FillIfEmpty(Provenance->CopyID, kAutoIdentifier);
  }
  if (Ack) FillIfEmpty(Ack->Text, defaultAckText(*Ack));
}

}  // namespace brisven::policy
