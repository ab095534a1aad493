// Protection operations that this build does not carry yet. Each refuses
// plainly, so a policy that asks for one fails with its stage's code instead
// of producing a document that lacks the protection.
#include "engine/pkg/pdf/operations.h"

namespace brisven::pdf {
namespace {

template <class R>
Outcome<R> NotAvailable(const char* what) {
  return {R{}, base::Error(std::string(what) + " is not available in this build")};
}

}  // namespace

Outcome<AckResult> ApplyAcknowledgment(const std::string&, const policy::AckConfig&) {
  return NotAvailable<AckResult>("acknowledgment");
}
Outcome<LabelResult> ApplyVisibleLabel(const std::string&, const policy::VisibleLabel&) {
  return NotAvailable<LabelResult>("visible label");
}
Outcome<InvisibleLabelResult> ApplyInvisibleLabel(const std::string&,
                                                  const policy::InvisibleLabel&) {
  return NotAvailable<InvisibleLabelResult>("invisible label");
}
Outcome<ProvenanceResult> ApplyProvenance(const std::string&, const policy::ProvenanceConfig&) {
  return NotAvailable<ProvenanceResult>("provenance");
}
Outcome<TamperDetectionResult> ApplyTamperDetection(const std::string&,
                                                    const policy::TamperDetectionConfig&) {
  return NotAvailable<TamperDetectionResult>("tamper detection");
}

}  // namespace brisven::pdf
