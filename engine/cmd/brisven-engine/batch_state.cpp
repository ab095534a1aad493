#include "engine/cmd/brisven-engine/batch_state.h"

#include <rapidjson/document.h>

#include <cerrno>
#include <utility>

#include "engine/base/file.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::cmd {
namespace {

std::map<std::string, std::string> ReadLines(std::FILE* file) {
  std::map<std::string, std::string> recorded;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t n;
  while ((n = ::getline(&line, &capacity, file)) > 0) {
    rapidjson::Document doc;
    doc.Parse(line, static_cast<size_t>(n));
    // A line cut short by an interruption is simply not a record.
    if (doc.HasParseError() || !doc.IsObject()) continue;
    auto receipt = doc.FindMember("receipt");
    auto digest = doc.FindMember("policy_sha256");
    if (receipt == doc.MemberEnd() || digest == doc.MemberEnd() || !receipt->value.IsString() ||
        !digest->value.IsString()) {
      continue;
    }
    recorded[receipt->value.GetString()] = digest->value.GetString();
  }
  ::free(line);
  return recorded;
}

}  // namespace

base::Result<BatchState> BatchState::Open(const std::string& path, bool resume) {
  std::FILE* file = std::fopen(path.c_str(), resume ? "a+e" : "we");
  if (file == nullptr) return base::Fail(base::SystemError("open", path, errno));
  std::map<std::string, std::string> recorded;
  if (resume) {
    std::rewind(file);
    recorded = ReadLines(file);
  }
  return BatchState(file, std::move(recorded));
}

BatchState::BatchState(BatchState&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), recorded_(std::move(other.recorded_)) {}

BatchState::~BatchState() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string BatchState::PolicyDigestFor(const std::string& receipt) const {
  auto it = recorded_.find(receipt);
  return it == recorded_.end() ? std::string() : it->second;
}

void BatchState::RecordSuccess(const std::string& receipt, const std::string& policy_sha256) {
  const std::string line = "{\"receipt\": " + receipt::JsonString(receipt) +
                           ", \"policy_sha256\": " + receipt::JsonString(policy_sha256) + "}\n";
  (void)std::fwrite(line.data(), 1, line.size(), file_);
  (void)std::fflush(file_);
  recorded_[receipt] = policy_sha256;
}

}  // namespace brisven::cmd
