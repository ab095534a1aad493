/*
 * Settles a document ID and a copy ID for the run and writes them, with a version and a timestamp,
 * into the document's properties. Each ID comes from the policy or is generated, and the set then
 * goes to addMetadata. A failed write becomes a warning, while an interrupt is returned as an
 * error.
 */
#include "engine/base/interrupt.h"
#include "engine/pkg/pdf/operations.h"
#include "engine/pkg/pdf/properties.h"
#include "engine/pkg/receipt/codes.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::pdf {

// Empty and the exact word "auto" both ask for a generated ID; other text, even "Auto", is used
// verbatim.
std::string getOrGenerateDocumentID(const std::string& configured, base::RandomSource& random) {
  if (configured.empty() || configured == "auto") return receipt::GenerateDocumentID(random);
  return configured;
}

std::string getOrGenerateCopyID(const std::string& configured, base::RandomSource& random) {
  if (configured.empty() || configured == "auto") return receipt::GenerateCopyID(random);
  return configured;
}

Outcome<ProvenanceResult> ApplyProvenance(WorkingDocument& working,
                                          const policy::ProvenanceConfig& cfg) {
  ProvenanceResult result;
  // Disabled counts as success and leaves both IDs empty.
  if (!cfg.Enabled) {
    result.Success = true;
    return {std::move(result), std::nullopt};
  }
  // The identifiers count as issued from here on: the receipt reports them
  // even when they cannot be embedded.
  result.DocumentID = getOrGenerateDocumentID(cfg.DocumentID, working.random());
  result.CopyID = getOrGenerateCopyID(cfg.CopyID, working.random());

  const pdfcore::PropertySet properties = {
      {"Brisven_Version", "1.0"},
      {"Brisven_DocumentID", result.DocumentID},
      {"Brisven_CopyID", result.CopyID},
      {"Brisven_Timestamp", receipt::GetTimestamp(working.clock())},
  };
  if (auto st = addMetadata(working, properties); !st) {
    // A signal stops the run; it is no lost embedding.
    if (st.error().Find<base::Interrupted>() != nullptr) return {std::move(result), st.error()};
    result.Warnings.push_back(
        {receipt::code::kProvenancePartial,
         "Provenance IDs generated but embedding failed: " + st.error().text()});
  }
  // Also reached after a failed embedding, so Success alone does not show that the properties were
  // written; Warnings does.
  result.Success = true;
  return {std::move(result), std::nullopt};
}

}  // namespace brisven::pdf
