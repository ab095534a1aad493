// The document operations the pipeline calls, one per protection stage.
// Each edits the working file in place (encryption writes the output) and
// returns its feature result together with an error value.
#pragma once

#include <string>

#include "engine/pkg/pdf/results.h"
#include "engine/pkg/policy/policy.h"

namespace brisven::pdf {

Outcome<AckResult> ApplyAcknowledgment(const std::string& path, const policy::AckConfig& cfg);
Outcome<LabelResult> ApplyVisibleLabel(const std::string& path, const policy::VisibleLabel& cfg);
Outcome<InvisibleLabelResult> ApplyInvisibleLabel(const std::string& path,
                                                  const policy::InvisibleLabel& cfg);
Outcome<ProvenanceResult> ApplyProvenance(const std::string& path,
                                          const policy::ProvenanceConfig& cfg);
Outcome<TamperDetectionResult> ApplyTamperDetection(const std::string& path,
                                                    const policy::TamperDetectionConfig& cfg);
Outcome<EncryptionResult> Encrypt(const std::string& input_path, const std::string& output_path,
                                  bool reject_weak, const policy::EncryptionConfig& cfg,
                                  int64_t strong_revision);

}  // namespace brisven::pdf
