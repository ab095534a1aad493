// Default values of empty policy fields. Validation reads fields through
// these helpers too, so a policy validates the same before and after
// applyDefaults.
#pragma once

#include <string>

#include "engine/pkg/policy/policy.h"

namespace brisven::policy {

inline constexpr const char* kDefaultInvisibleNamespace = "com.brisven.v1";
inline constexpr const char* kAutoIdentifier = "auto";

std::string defaultCryptoProfile(const EncryptionConfig& e);
// The mode defaults only for enabled encryption; otherwise it is returned as it is.
std::string defaultEncryptionMode(const EncryptionConfig& e);
std::string defaultTamperHashAlg(const TamperDetectionConfig& t);
std::string defaultTamperHashProfile(const TamperDetectionConfig& t);
std::string defaultLabelsMode(const LabelsConfig& l);
std::string defaultVisiblePlacement(const VisibleLabel& v);
std::string defaultVisiblePages(const VisibleLabel& v);
std::string defaultAckText(const AckConfig& a);

}  // namespace brisven::policy
