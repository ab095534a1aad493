#include "engine/pkg/pdf/operations.h"
#include "engine/pkg/pdf/properties.h"
#include "engine/pkg/receipt/codes.h"

namespace brisven::pdf {

Outcome<AckResult> ApplyAcknowledgment(WorkingDocument& working, const policy::AckConfig& cfg) {
  AckResult result;
  if (!cfg.Required) {
    result.Success = true;
    return {std::move(result), std::nullopt};
  }
  std::string text = cfg.Text;
  if (text.empty() || text == "OSS_DEFAULT") text = kDefaultAcknowledgment;
  // The warning stands whether or not the entries make it into the file.
  if (cfg.ViewerDependent)
    result.Warnings.push_back({receipt::code::kViewerDependentAck,
                               receipt::WarningMessage(receipt::code::kViewerDependentAck)});

  const pdfcore::PropertySet properties = {
      {"Brisven_AckRequired", "true"},
      {"Brisven_Acknowledgment", text},
      {"Brisven_AckViewerDependent", cfg.ViewerDependent ? "true" : "false"},
  };
  if (auto st = addMetadata(working, properties); !st) {
    result.Error =
        receipt::Error{receipt::code::kMarkingFailed,
                       "Failed to embed acknowledgment: " + st.error().text(), std::nullopt};
    return {std::move(result), st.error()};
  }
  result.Success = true;
  return {std::move(result), std::nullopt};
}

}  // namespace brisven::pdf
