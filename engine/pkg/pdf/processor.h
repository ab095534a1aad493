// The processing pipeline: turns the input PDF into the output PDF through
// a working file and returns exactly one receipt.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pkg/options/options.h"
#include "engine/pkg/pdf/engine_version.h"
#include "engine/pkg/pdf/working_document.h"
#include "engine/pkg/pdf/working_file.h"
#include "engine/pkg/policy/policy.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::pdf {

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

  // The clock and random source of the receipt and of every stage; the
  // system's unless set (tests set fixed ones to compare runs byte for byte).
  void setSources(const base::Clock& c, base::RandomSource& r) {
    clock = &c;
    random = &r;
  }
  // Whether a stage hands the document it wrote on to the next in memory
  // (see working_document.h); on unless set. Off, every stage reads the
  // working file again: the tests compare the two ways.
  void setHoldDocument(bool hold) { holdDocument = hold; }

  base::Status checkTimeout(const Deadline& deadline) const;
  base::Status checkMemory() const;

  // The document read and validated by the toolkit from the bytes the run
  // read of the input (its working file, or memory when it has none).
  using DocumentRead = base::Result<std::unique_ptr<pdfcore::Document>>;
  // Also notes whether reading the input repaired it (warning W009).
  base::Status validateInput(receipt::Receipt& r, const DocumentRead& doc);
  // The receipt's digest of the output: `written`, the digest of the bytes
  // the output step wrote, or when that is empty the output file read back.
  base::Status computeOutputHash(receipt::Receipt& r, const std::string& written = {}) const;

  base::Status applyAcknowledgment(receipt::Receipt& r, WorkingDocument& working) const;
  // `carries_ack`: the label's rewrite writes the acknowledgment's entries,
  // which the acknowledgment's stage then left unwritten.
  base::Status applyVisibleLabels(receipt::Receipt& r, WorkingDocument& working,
                                  bool carries_ack) const;
  base::Status applyInvisibleLabels(receipt::Receipt& r, WorkingDocument& working) const;
  base::Status applyProvenance(receipt::Receipt& r, WorkingDocument& working) const;
  base::Status applyTamperDetection(receipt::Receipt& r, WorkingDocument& working) const;
  // Writes the output; `output_sha256` is set to the digest of what it wrote.
  base::Status applyEncryption(receipt::Receipt& r, WorkingDocument& working,
                               std::string& output_sha256) const;

 private:
  base::Status checkOutputPath() const;
  base::Status checkInputIsNotWorkingFile(const struct stat& input,
                                          const std::string& working) const;
  // `output_sha256` is set to the digest of the copy written.
  base::Status writePlainOutput(WorkingDocument& stages, const WorkingFile& working,
                                std::string& output_sha256) const;
  // Whether the policy asks for the visible label stage.
  bool stampsVisibleLabel() const {
    return policy.Labels && policy.Labels->Mode == "visible" && policy.Labels->Visible;
  }
  // Whether a stage before the output step runs.
  bool editsDocument() const {
    return (policy.Ack && policy.Ack->Required) || stampsVisibleLabel() ||
           (policy.Labels && policy.Labels->Mode == "invisible" && policy.Labels->Invisible) ||
           (policy.Provenance && policy.Provenance->Enabled) ||
           (policy.TamperDetection && policy.TamperDetection->Enabled);
  }
  // Whether any stage of Process runs; without one (and without a repair,
  // see inputRepaired) the output is a copy of the input's bytes.
  bool rewritesDocument() const { return policy.Encryption.Enabled || editsDocument(); }
  base::Status repairWorkingFile(const std::string& working) const;

  const policy::Policy& policy;
  std::string inputPath;
  std::string outputPath;
  options::EngineOptions options;
  const base::Clock* clock = &base::SystemClock();
  base::RandomSource* random = &base::SystemRandom();
  bool holdDocument = true;
  bool inputRepaired = false;
};

Processor NewProcessor(const policy::Policy& policy, std::string input_path,
                       std::string output_path,
                       std::optional<options::EngineOptions> opts = std::nullopt);

// Bytes currently held by allocated heap objects, from the allocator.
uint64_t HeapInUseBytes();

}  // namespace brisven::pdf
