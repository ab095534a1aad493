/*
 * Stores the invisible label as four named properties of the working document, through a single
 * addMetadata call. A disabled label counts as success and changes nothing. On failure the result
 * carries a marking error and the same cause is returned beside it.
 */
#include "engine/pkg/pdf/operations.h"
#include "engine/pkg/pdf/properties.h"
#include "engine/pkg/policy/defaults.h"
#include "engine/pkg/receipt/codes.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::pdf {

Outcome<InvisibleLabelResult> ApplyInvisibleLabel(WorkingDocument& working,
                                                  const policy::InvisibleLabel& cfg) {
  InvisibleLabelResult result;
  if (!cfg.Enabled) {
    result.Success = true;
    return {std::move(result), std::nullopt};
  }
  // An empty namespace falls back to the policy default. The time comes from the working
  // document's clock, so a fixed clock gives a repeatable timestamp.
  const pdfcore::PropertySet properties = {
      {"Brisven_InvisibleLabel", "true"},
      {"Brisven_LabelVersion", "1.0"},
      {"Brisven_LabelNamespace",
       cfg.Namespace.empty() ? policy::kDefaultInvisibleNamespace : cfg.Namespace},
      {"Brisven_LabelTimestamp", receipt::GetTimestamp(working.clock())},
  };
  if (auto st = addMetadata(working, properties); !st) {
    result.Error =
        receipt::Error{receipt::code::kMarkingFailed,
                       "Failed to embed invisible label: " + st.error().text(), std::nullopt};
    return {std::move(result), st.error()};
  }
  result.Success = true;
  return {std::move(result), std::nullopt};
}

}  // namespace brisven::pdf
