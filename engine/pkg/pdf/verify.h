// Checking a secured document against the evidence it carries and, when
// given, against the receipt of the run that secured it.
//
// What the evidence can prove: the digests live inside the file they vouch
// for, so whoever can open the file can change it and recompute them, or
// remove them. Without a receipt the check finds accidental and careless
// changes; only the receipt, kept apart from the document, anchors it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error.h"

namespace brisven::pdf {

// What the receipt of the securing run says about the output.
struct ExpectedOutput {
  std::string output_sha256;
  std::string document_id;
  std::string copy_id;
  std::string input_content_hash;
};

struct VerifyRequest {
  std::string path;
  std::string password;  // empty: the empty password
  std::optional<ExpectedOutput> receipt;
  // The budgets of `secure`; 0 is no limit.
  uint64_t max_input_bytes = 0;
  int64_t timeout_ms = 0;
  uint64_t max_memory_mb = 0;
};

// One check and how it came out: "pass", "fail" or "skipped".
struct VerifyCheck {
  std::string name;
  std::string result;
  std::string detail;
};

struct VerifyReport {
  std::string verdict;  // intact, consistent, modified, metadata_changed, unprotected,
                        // unverifiable, receipt_mismatch
  int exit_status = 0;
  // The engine's entries as found in the secured revision, keys without
  // the "Brisven_" prefix.
  std::map<std::string, std::string> entries;
  std::string pdf_version;
  bool encrypted = false;
  std::string crypto_profile;  // strong, compat, legacy or other
  std::optional<int64_t> permissions;
  size_t revisions = 0;
  size_t secured_revision = 0;  // 1-based
  // The secured revision's own verdict: with updates after it, judged on
  // its own bytes (or intact when the receipt anchors it); otherwise the
  // verdict itself.
  std::string secured_verdict;
  std::vector<uint32_t> redefined_objects;
  std::vector<uint32_t> added_objects;
  std::vector<size_t> pages_touched;  // 1-based
  // Information-dictionary keys whose values the appended updates changed,
  // added or removed (the engine's own left out).
  std::vector<std::string> changed_info_keys;
  size_t trailing_bytes = 0;
  std::vector<VerifyCheck> checks;
  std::vector<std::string> notes;
};

// Payload of the errors VerifyFile returns: the exit status they stand for
// (3 unreadable input, 6 a budget exceeded, 128 plus the signal number when
// a signal stopped the check).
struct VerifyFailure {
  int exit_status;
};

base::Result<VerifyReport> VerifyFile(const VerifyRequest& request);

}  // namespace brisven::pdf
