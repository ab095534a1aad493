// Feature results: what each document operation reports beside its error
// value. The pipeline judges a stage by the error value alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/pkg/receipt/receipt.h"

namespace brisven::pdf {

struct FeatureResult {
  bool Success = false;
  std::vector<receipt::Warning> Warnings;
  std::optional<receipt::Error> Error;
};

struct AckResult : FeatureResult {};
struct LabelResult : FeatureResult {
  int PagesProcessed = 0;
};
struct InvisibleLabelResult : FeatureResult {};
struct ProvenanceResult : FeatureResult {
  std::string DocumentID;
  std::string CopyID;
};
struct TamperDetectionResult : FeatureResult {
  std::string ContentHash;
};
struct EncryptionResult : FeatureResult {
  // SHA-256 (lowercase hex) of the output file written, digested as it was
  // written; empty unless the output was written.
  std::string OutputSHA256;
};

template <class R>
using Outcome = std::pair<R, std::optional<base::Error>>;

}  // namespace brisven::pdf
