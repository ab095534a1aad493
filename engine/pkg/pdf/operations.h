// The document operations the pipeline calls, one per protection stage.
// Each edits the working file in place (encryption writes the output) and
// returns its feature result together with an error value. The stages take
// the working document from the one before them when it has it in hand
// (see working_document.h).
#pragma once

#include <string>

#include "engine/pkg/pdf/results.h"
#include "engine/pkg/pdf/working_document.h"
#include "engine/pkg/policy/policy.h"

namespace brisven::pdf {

Outcome<AckResult> ApplyAcknowledgment(WorkingDocument& working, const policy::AckConfig& cfg);
// `rewritten_after`: a property stage rewrites the whole file next, with a
// classic table whatever the stamp wrote, so the stamp writes one too
// rather than object streams nothing will read.
Outcome<LabelResult> ApplyVisibleLabel(WorkingDocument& working, const policy::VisibleLabel& cfg,
                                       bool rewritten_after = false);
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
