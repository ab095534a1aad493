#include <cstdio>
#include <map>
#include <string>

#include "engine/base/file.h"
#include "engine/cmd/brisven-engine/verify.h"
#include "engine/pkg/policy/json_reader.h"

namespace brisven::cmd {
namespace {

// A password is a line of text; more than this is not a password file.
constexpr size_t kMaxPasswordFileBytes = size_t{64} << 10;
// Receipts are a few kilobytes.
constexpr size_t kMaxReceiptBytes = size_t{1} << 20;

base::Result<std::string> ReadLimited(std::FILE* f, size_t limit, const std::string& name) {
  std::string data;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    data.append(buf, n);
    if (data.size() > limit) {
      return base::Fail(name + " is larger than " + std::to_string(limit) + " bytes");
    }
  }
  if (std::ferror(f)) return base::Fail("cannot read " + name);
  return data;
}

// Collects the top-level text members of a receipt.
class ReceiptEvents final : public policy::JsonEvents {
 public:
  void StartObject() override { ++depth_; }
  void EndObject() override { --depth_; }
  void StartArray() override { ++depth_; }
  void EndArray() override { --depth_; }
  void Key(std::string_view key) override { key_ = key; }
  void String(std::string_view value) override {
    if (depth_ == 1) texts[key_] = std::string(value);
  }
  void Bool(bool value) override {
    if (depth_ == 1 && key_ == "ok") ok = value;
  }
  void Number() override {}
  void Null() override {}

  std::map<std::string, std::string> texts;
  bool ok = false;

 private:
  int depth_ = 0;
  std::string key_;
};

}  // namespace

base::Result<std::string> ReadPasswordFile(const std::string& path, std::FILE* in) {
  // A named password file is a small regular file, read like every other
  // file the engine reads; a pipe is standard input ("-").
  auto data = path == "-" ? ReadLimited(in, kMaxPasswordFileBytes, "standard input")
                          : base::ReadRegularFile(path, kMaxPasswordFileBytes);
  if (!data) return data;
  std::string line = data->substr(0, data->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

base::Result<pdf::ExpectedOutput> ReadExpectedOutput(const std::string& path) {
  // A receipt is a small regular file; a FIFO or device there is refused
  // before it could block or never end.
  auto data = base::ReadRegularFile(path, kMaxReceiptBytes);
  if (!data) return base::Fail(data.error());
  ReceiptEvents events;
  if (auto st = policy::ReadJson(*data, events); !st) {
    return base::Wrapf("receipt " + path + " is not JSON", st.error());
  }
  auto sha = events.texts.find("output_sha256");
  if (!events.ok || sha == events.texts.end() || sha->second.size() != 64) {
    return base::Fail("receipt " + path +
                      " is not the receipt of a successful run (no output_sha256)");
  }
  return pdf::ExpectedOutput{sha->second, events.texts["document_id"], events.texts["copy_id"],
                             events.texts["input_content_hash"]};
}

}  // namespace brisven::cmd
