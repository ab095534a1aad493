/*
 * Tallies how a batch's documents ended and renders the totals as JSON built by hand or as plain
 * text. Add counts one ended document as succeeded or failed, and leaves documents, skipped,
 * wallMs and interruptedBy to be set directly. The two renderers only read the fields, so the
 * output reflects whatever has been counted when they are called.
 */
#include "engine/cmd/brisven-engine/batch_summary.h"

#include "engine/base/interrupt.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::cmd {
namespace {

// Codes come out in the map's sorted order, so equal counts give equal text: A twice and B once
// give {"A": 2, "B": 1}.
std::string CountsJSON(const std::map<std::string, size_t>& counts) {
  if (counts.empty()) return "{}";
  std::string out = "{";
  for (const auto& [code, n] : counts) {
    // A length above 1 means an entry already follows the opening brace, so a comma is due.
    out += (out.size() > 1 ? ", " : "") + receipt::JsonString(code) + ": " + std::to_string(n);
  }
  return out + "}";
}

}  // namespace

void BatchSummary::Add(const std::string& in, const ReceiptFacts& facts, uint64_t bytes_in,
                       uint64_t bytes_out) {
  // Input bytes count for failed documents too, while bytesOut grows only on success, so the two
  // totals may cover different documents.
  bytesIn += bytes_in;
  // Counted before the outcome is looked at, so warnings of failed documents are included, and a
  // code repeated in one receipt counts each time.
  for (const std::string& w : facts.warnings) ++warningsByCode[w];
  if (facts.ok) {
    ++succeeded;
    bytesOut += bytes_out;
    return;
  }
  ++failed;
  ++failuresByCode[facts.code];
  failures.push_back({in, facts.code, facts.message});
}

std::string BatchSummary::ToJSON() const {
  std::string out = "{\n";
  out += "  \"documents\": " + std::to_string(documents) + ",\n";
  out += "  \"done\": " + std::to_string(done()) + ",\n";
  out += "  \"succeeded\": " + std::to_string(succeeded) + ",\n";
  out += "  \"skipped\": " + std::to_string(skipped) + ",\n";
  out += "  \"failed\": " + std::to_string(failed) + ",\n";
  out += "  \"failures_by_code\": " + CountsJSON(failuresByCode) + ",\n";
  out += "  \"warnings_by_code\": " + CountsJSON(warningsByCode) + ",\n";
  out += "  \"bytes_in\": " + std::to_string(bytesIn) + ",\n";
  out += "  \"bytes_out\": " + std::to_string(bytesOut) + ",\n";
  out += "  \"wall_ms\": " + std::to_string(wallMs) + ",\n";
  out += "  \"interrupted_by\": " +
         (interruptedBy == 0 ? std::string("null")
                             : receipt::JsonString(base::SignalName(interruptedBy))) +
         ",\n";
  out += "  \"failures\": [";
  for (size_t i = 0; i < failures.size(); ++i) {
    const BatchFailure& f = failures[i];
    // The separator comes before each entry and brings its own line break; an empty list therefore
    // stays on one line as [].
    out += std::string(i == 0 ? "\n" : ",\n") + "    {\"in\": " + receipt::JsonString(f.in) +
           ", \"code\": " + receipt::JsonString(f.code) +
           ", \"message\": " + receipt::JsonString(f.message) + "}";
  }
  out += failures.empty() ? "]\n" : "\n  ]\n";
  return out + "}\n";
}

std::string BatchSummary::ToText() const {
  std::string out;
  for (const BatchFailure& f : failures)
    out += "failed: " + f.in + ": " + f.code + " " + f.message + "\n";
  out += "batch: " + std::to_string(done()) + " of " + std::to_string(documents) +
         " documents done, " + std::to_string(succeeded) + " succeeded, " +
         std::to_string(skipped) + " skipped, " + std::to_string(failed) + " failed; " +
         std::to_string(bytesIn) + " bytes in, " + std::to_string(bytesOut) + " bytes out; " +
         std::to_string(wallMs) + " ms";
  if (interruptedBy != 0) out += "; interrupted by " + base::SignalName(interruptedBy);
  return out + "\n";
}

}  // namespace brisven::cmd
