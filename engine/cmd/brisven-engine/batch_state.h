// The batch's memory of what it secured, for --resume: JSON Lines, one
// {"receipt": PATH, "policy_sha256": HEX} per document that succeeded, where
// PATH is the document's receipt path as the batch was given it.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "engine/base/error.h"

namespace brisven::cmd {

class BatchState {
 public:
  // Opens the state file at `path`: keeps and reads its lines when
  // `resume`, else starts it empty.
  static base::Result<BatchState> Open(const std::string& path, bool resume);
  BatchState(BatchState&& other) noexcept;
  BatchState(const BatchState&) = delete;
  BatchState& operator=(const BatchState&) = delete;
  BatchState& operator=(BatchState&&) = delete;
  ~BatchState();

  // The policy digest recorded for a receipt path, empty when none is.
  std::string PolicyDigestFor(const std::string& receipt) const;
  // Records a success; each line is flushed as it is written.
  void RecordSuccess(const std::string& receipt, const std::string& policy_sha256);

 private:
  BatchState(std::FILE* file, std::map<std::string, std::string> recorded)
      : file_(file), recorded_(std::move(recorded)) {}
  std::FILE* file_ = nullptr;
  std::map<std::string, std::string> recorded_;
};

}  // namespace brisven::cmd
