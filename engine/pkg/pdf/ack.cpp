/*
 * Writes the acknowledgment into a document's metadata and reports the outcome.
 * ApplyAcknowledgment is the gate: when nothing is required it reports success and leaves the
 * document alone, otherwise it calls EmbedAcknowledgment and then attaches the warnings.
 * EmbedAcknowledgment neither checks Required nor fills in warnings, so a direct caller has to do
 * both.
 */
#include "engine/pkg/pdf/operations.h"
#include "engine/pkg/pdf/properties.h"
#include "engine/pkg/receipt/codes.h"

namespace brisven::pdf {

std::vector<receipt::Warning> AcknowledgmentWarnings(const policy::AckConfig& cfg) {
  // The warning stands whether or not the entries make it into the file.
  if (!cfg.Required || !cfg.ViewerDependent) return {};
  return {{receipt::code::kViewerDependentAck,
           receipt::WarningMessage(receipt::code::kViewerDependentAck)}};
}

// Brisven_AckRequired is always "true" here, so the set fits only a configuration that requires
// the acknowledgment.
pdfcore::PropertySet AcknowledgmentProperties(const policy::AckConfig& cfg) {
  std::string text = cfg.Text;
  if (text.empty() || text == "OSS_DEFAULT") text = kDefaultAcknowledgment;
  return {
      {"Brisven_AckRequired", "true"},
      {"Brisven_Acknowledgment", text},
      {"Brisven_AckViewerDependent", cfg.ViewerDependent ? "true" : "false"},
  };
}

Outcome<AckResult> EmbedAcknowledgment(WorkingDocument& working, const policy::AckConfig& cfg) {
  AckResult result;
  // A failure is reported twice: as a receipt error with a prefixed message inside the result, and
  // as the unchanged error beside it.
  if (auto st = addMetadata(working, AcknowledgmentProperties(cfg)); !st) {
    result.Error =
        receipt::Error{receipt::code::kMarkingFailed,
                       "Failed to embed acknowledgment: " + st.error().text(), std::nullopt};
    return {std::move(result), st.error()};
  }
  result.Success = true;
  return {std::move(result), std::nullopt};
}

Outcome<AckResult> ApplyAcknowledgment(WorkingDocument& working, const policy::AckConfig& cfg) {
  if (!cfg.Required) {
    AckResult result;
    result.Success = true;
    return {std::move(result), std::nullopt};
  }
  auto outcome = EmbedAcknowledgment(working, cfg);
  // Set after embedding because the call returns a fresh result, and set on failure as well as
  // success.
  outcome.first.Warnings = AcknowledgmentWarnings(cfg);
  return outcome;
}

}  // namespace brisven::pdf
