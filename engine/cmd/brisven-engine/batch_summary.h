// What a batch did, counted as documents end, written as JSON or as lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/cmd/brisven-engine/batch_receipt.h"

namespace brisven::cmd {

struct BatchFailure {
  std::string in, code, message;
};

struct BatchSummary {
  size_t documents = 0;  // in the plan (after --shard)
  size_t succeeded = 0, failed = 0, skipped = 0;
  std::map<std::string, size_t> failuresByCode, warningsByCode;
  uint64_t bytesIn = 0, bytesOut = 0;
  int64_t wallMs = 0;
  int interruptedBy = 0;  // the signal, 0 when the batch ran to its end
  std::vector<BatchFailure> failures;

  size_t done() const { return succeeded + failed + skipped; }
  void Add(const std::string& in, const ReceiptFacts& facts, uint64_t bytes_in, uint64_t bytes_out);
  std::string ToJSON() const;
  // One line per failure, then the totals.
  std::string ToText() const;
};

}  // namespace brisven::cmd
