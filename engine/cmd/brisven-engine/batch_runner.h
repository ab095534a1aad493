// Runs a batch's documents side by side, each as its own `secure` process of
// this same engine, so that a document that fails, hangs or exhausts memory
// never affects another or the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cmd/brisven-engine/batch_plan.h"
#include "engine/cmd/brisven-engine/batch_receipt.h"

namespace brisven::cmd {

// How long past its timeout_ms a document's process may run before the batch
// ends it, and how long each later step of ending it waits.
inline constexpr int64_t kBatchGraceMs = 5000;
inline constexpr int64_t kBatchEscalateMs = 2000;

struct RunnerSettings {
  int jobs = 1;
  int64_t timeoutMs = 0;  // the documents' timeout_ms; 0 means none
  std::vector<std::string> engineOpts;
};

// Secures jobs[i] for every i of `todo`, in order, at most `jobs` at a time,
// calling `done` with the receipt's facts as each ends. A document whose
// process outlives timeout_ms plus the grace is ended (SIGTERM, again, then
// SIGKILL), what it left beside its output is removed, and its E009 receipt
// is written here; a process that ends without a receipt gets an E099 one.
// SIGINT, SIGTERM or SIGHUP stop new starts and are passed on to the running
// processes, which write their own "interrupted" receipts. Returns the
// signal that stopped the batch, 0 when every document ran.
int RunJobs(const std::vector<BatchJob>& jobs, const std::vector<size_t>& todo,
            const RunnerSettings& settings,
            const std::function<void(size_t, const ReceiptFacts&)>& done);

}  // namespace brisven::cmd
