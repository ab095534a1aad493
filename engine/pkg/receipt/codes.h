// The receipt codes, the warning catalogue and the error-code-to-exit-status
// table. Every code the engine writes is named here once; the catalogue and
// the exit-status table in codes.cpp are keyed by these names.
#pragma once

#include <string>
#include <string_view>

namespace brisven::receipt {

namespace code {

// Error codes.
inline constexpr const char* kPolicyInvalid = "E001";
inline constexpr const char* kInputInvalid = "E002";
inline constexpr const char* kInputUnsupported = "E003";
inline constexpr const char* kEncryptionFailed = "E004";
inline constexpr const char* kMarkingFailed = "E005";
inline constexpr const char* kProvenanceFailed = "E006";
inline constexpr const char* kTamperFailed = "E007";
inline constexpr const char* kOutputFailed = "E008";
inline constexpr const char* kTimeout = "E009";
inline constexpr const char* kMemoryExceeded = "E010";
inline constexpr const char* kInputReadFailed = "E011";  // no longer raised
inline constexpr const char* kWeakCryptoRefused = "E012";
inline constexpr const char* kInternal = "E099";

// Warning codes.
inline constexpr const char* kWeakProfile = "W001";
inline constexpr const char* kWeakProfileRejected = "W002";
inline constexpr const char* kViewerDependentAck = "W003";
inline constexpr const char* kUnsupportedFeatures = "W004";
inline constexpr const char* kLabelsPartial = "W005";
inline constexpr const char* kProvenancePartial = "W006";
inline constexpr const char* kTamperNotEmbedded = "W007";
inline constexpr const char* kUnknownPolicyFields = "W008";
inline constexpr const char* kInputRepaired = "W009";
inline constexpr const char* kLabelScaled = "W010";
inline constexpr const char* kLabelCharsUndrawn = "W011";
inline constexpr const char* kNonAsciiPassword = "W012";
inline constexpr const char* kSignaturesInvalidated = "W013";
inline constexpr const char* kPdfaConformanceLost = "W014";

}  // namespace code

// Catalogue text of a warning code, or "" for an unknown code.
std::string WarningMessage(std::string_view code);

// Process exit status of an error code, or 1 for a code outside the table.
int ExitCodeForError(std::string_view code);

}  // namespace brisven::receipt
