// The encryption stage: policy settings to toolkit settings, and failures to
// receipt errors.
#pragma once

#include <string>
#include <vector>

#include "engine/base/clock.h"
#include "engine/pdfcore/ops/encrypt_file.h"
#include "engine/pkg/pdf/results.h"
#include "engine/pkg/policy/policy.h"

namespace brisven::pdf {

// The weak-profile refusal; its text is "weak crypto profile '<p>' rejected".
struct WeakCryptoError {
  std::string Profile;
};

struct EncryptionConfigOutcome {
  pdfcore::EncryptSettings settings;
  std::vector<receipt::Warning> warnings;
};

uint16_t buildPermissions(bool allow_print, bool allow_copy, bool allow_modify);
base::Result<std::string> generateRandomPassword(int length,
                                                 base::RandomSource& random = base::SystemRandom());
// `strong_revision` is the engine option of that name (5 or 6).
base::Result<EncryptionConfigOutcome> buildEncryptionConfig(
    const policy::EncryptionConfig& cfg, int64_t strong_revision,
    base::RandomSource& random = base::SystemRandom());

}  // namespace brisven::pdf
