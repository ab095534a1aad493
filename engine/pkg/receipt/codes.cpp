/*
 * Answers two questions about a receipt code: the text of a warning and the process exit status of
 * an error. Each answer is a lookup in a constant table, with a fixed fallback for codes the table
 * lacks.
 */
#include "engine/pkg/receipt/codes.h"

#include <map>

namespace brisven::receipt {
namespace {

// Built on the first call, so code that runs during static initialisation can use it as well. The
// transparent comparator std::less<> lets find take a string_view without building a string.
const std::map<std::string, std::string, std::less<>>& Catalogue() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {code::kWeakProfile, "Weak cryptography profile requested; proceeding with reduced security"},
      {code::kWeakProfileRejected, "Weak cryptography profile rejected by engine configuration"},
      {code::kViewerDependentAck,
       "Acknowledgment mechanism is viewer-dependent and may not display in all viewers"},
      {code::kUnsupportedFeatures,
       "Input PDF contains unsupported features that may not be fully preserved"},
      {code::kLabelsPartial, "Labels could not be applied to all requested pages"},
      {code::kProvenancePartial, "Provenance data could not be fully embedded"},
      {code::kTamperNotEmbedded,
       "Tamper detection hash computed but could not be embedded in metadata"},
      {code::kUnknownPolicyFields, "Policy contained unknown fields that were ignored"},
      {code::kInputRepaired, "Input was damaged and repaired"},
      {code::kLabelScaled, "Label scaled down to fit the page"},
      {code::kLabelCharsUndrawn, "Label characters could not be drawn"},
      {code::kNonAsciiPassword,
       "Password has non-ASCII characters; some readers may not open this file"},
      {code::kSignaturesInvalidated,
       "Input was digitally signed; its signatures are no longer valid"},
      {code::kPdfaConformanceLost,
       "Input declared PDF/A conformance, which the output no longer meets"},
  };
  return table;
}

// Several codes may share a status: E002, E003 and E011 all give 3. No entry may use 1, since that
// is the answer for an unlisted code and the two could not be told apart.
const std::map<std::string, int, std::less<>>& ExitTable() {
  static const std::map<std::string, int, std::less<>> table = {
      {code::kPolicyInvalid, 2},    {code::kInputInvalid, 3},    {code::kInputUnsupported, 3},
      {code::kEncryptionFailed, 4}, {code::kMarkingFailed, 4},   {code::kProvenanceFailed, 4},
      {code::kTamperFailed, 4},     {code::kOutputFailed, 5},    {code::kTimeout, 6},
      {code::kMemoryExceeded, 6},   {code::kInputReadFailed, 3}, {code::kWeakCryptoRefused, 4},
      {code::kInternal, 4},
  };
  return table;
}

}  // namespace

std::string WarningMessage(std::string_view code) {
  auto it = Catalogue().find(code);
  // Returns a copy, so the caller does not hold a reference into the table.
  return it == Catalogue().end() ? std::string() : it->second;
}

int ExitCodeForError(std::string_view code) {
  auto it = ExitTable().find(code);
  // A warning code such as W001 has no entry here and therefore gives 1.
  return it == ExitTable().end() ? 1 : it->second;
}

}  // namespace brisven::receipt
