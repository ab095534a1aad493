// The document operations the pipeline calls, one per protection stage.
// Each edits the working file in place (encryption writes the output) and
// returns its feature result together with an error value. The stages take
// the working document from the one before them when it has it in hand
// (see working_document.h).
#pragma once

#include <string>
#include <vector>

#include "engine/pdfcore/ops/add_properties.h"
#include "engine/pkg/pdf/results.h"
#include "engine/pkg/pdf/working_document.h"
#include "engine/pkg/policy/policy.h"

namespace brisven::pdf {

Outcome<AckResult> ApplyAcknowledgment(WorkingDocument& working, const policy::AckConfig& cfg);
// The acknowledgment's stage in two halves, for a run whose visible label
// rewrites the file next and writes the entries with its own rewrite: the
// warnings, at once, and the entries, written on their own only when the
// label wrote nothing (EmbedAcknowledgment, whose failure is the stage's).
std::vector<receipt::Warning> AcknowledgmentWarnings(const policy::AckConfig& cfg);
pdfcore::PropertySet AcknowledgmentProperties(const policy::AckConfig& cfg);
Outcome<AckResult> EmbedAcknowledgment(WorkingDocument& working, const policy::AckConfig& cfg);

// How the visible label's rewrite is made.
struct LabelWrite {
  // A property stage rewrites the whole file next, with a classic table
  // whatever the stamp wrote, so the stamp writes one too rather than
  // object streams nothing will read.
  bool rewritten_after = false;
  // An earlier stage's entries for the information dictionary, which the
  // stamp's rewrite sets in that stage's place; `written` once it did.
  pdfcore::PropertySet entries;
  bool written = false;
};
Outcome<LabelResult> ApplyVisibleLabel(WorkingDocument& working, const policy::VisibleLabel& cfg,
                                       LabelWrite& write);
Outcome<LabelResult> ApplyVisibleLabel(WorkingDocument& working, const policy::VisibleLabel& cfg);
Outcome<InvisibleLabelResult> ApplyInvisibleLabel(WorkingDocument& working,
                                                  const policy::InvisibleLabel& cfg);
Outcome<ProvenanceResult> ApplyProvenance(WorkingDocument& working,
                                          const policy::ProvenanceConfig& cfg);
Outcome<TamperDetectionResult> ApplyTamperDetection(WorkingDocument& working,
                                                    const policy::TamperDetectionConfig& cfg);
Outcome<EncryptionResult> Encrypt(WorkingDocument& working, const std::string& output_path,
                                  bool reject_weak, const policy::EncryptionConfig& cfg,
                                  int64_t strong_revision,
                                  const base::Clock& clock = base::SystemClock(),
                                  base::RandomSource& random = base::SystemRandom());

}  // namespace brisven::pdf
