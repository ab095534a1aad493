// The processing pipeline: turns the input PDF into the output PDF through
// a working file and returns exactly one receipt.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "engine/base/error.h"
#include "engine/pkg/options/options.h"
#include "engine/pkg/policy/policy.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::pdf {

inline constexpr const char* kEngineVersion = "0.0.1";
inline constexpr const char* kWorkingFileSuffix = ".tmp";

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

class Processor {
 public:
  Processor(const policy::Policy& policy, std::string input_path, std::string output_path,
            options::EngineOptions options)
      : policy(policy),
        inputPath(std::move(input_path)),
        outputPath(std::move(output_path)),
        options(options) {}

  // Always returns a receipt; on failure a fresh error receipt and the
  // failing step's error.
  std::pair<receipt::Receipt, std::optional<base::Error>> Process();

  base::Status checkTimeout(const Deadline& deadline) const;
  base::Status checkMemory() const;
  base::Status copyFile(const std::string& source, const std::string& destination) const;

  // Also notes whether reading the input repaired it (warning W009).
  base::Status validateInput(receipt::Receipt& r);
  base::Status computeInputHash(receipt::Receipt& r) const;
  base::Status computeOutputHash(receipt::Receipt& r) const;

  base::Status applyAcknowledgment(receipt::Receipt& r, const std::string& working) const;
  base::Status applyVisibleLabels(receipt::Receipt& r, const std::string& working) const;
  base::Status applyInvisibleLabels(receipt::Receipt& r, const std::string& working) const;
  base::Status applyProvenance(receipt::Receipt& r, const std::string& working) const;
  base::Status applyTamperDetection(receipt::Receipt& r, const std::string& working) const;
  base::Status applyEncryption(receipt::Receipt& r, const std::string& working) const;

 private:
  base::Status createWorkingFile(const std::string& working) const;
  base::Status writePlainOutput(const std::string& working) const;
  base::Status repairWorkingFile(const std::string& working) const;

  const policy::Policy& policy;
  std::string inputPath;
  std::string outputPath;
  options::EngineOptions options;
  bool inputRepaired = false;
};

Processor NewProcessor(const policy::Policy& policy, std::string input_path,
                       std::string output_path,
                       std::optional<options::EngineOptions> opts = std::nullopt);

// Bytes currently held by allocated heap objects, from the allocator.
uint64_t HeapInUseBytes();

}  // namespace brisven::pdf
