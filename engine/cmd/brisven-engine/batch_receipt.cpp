/*
 * Reads a receipt file into the few facts a batch uses. A JSON object with a boolean "ok" is
 * enough to count as a receipt; the other members are optional and stay empty when absent or of
 * another type.
 */
#include "engine/cmd/brisven-engine/batch_receipt.h"

#include <rapidjson/document.h>

#include "engine/base/file.h"

namespace brisven::cmd {
namespace {

// Receipts are small; anything larger is not one of ours.
constexpr size_t kMaxReceiptBytes = size_t{1} << 20;

// The object test must come first, because FindMember may only be called on an object. An "error"
// that is null or a warning that is a plain string therefore yields an empty string.
std::string StringMember(const rapidjson::Value& v, const char* name) {
  if (!v.IsObject()) return {};
  auto it = v.FindMember(name);
  if (it == v.MemberEnd() || !it->value.IsString()) return {};
  return {it->value.GetString(), it->value.GetStringLength()};
}

}  // namespace

std::optional<ReceiptFacts> ReadReceiptFacts(const std::string& path) {
  auto text = base::ReadRegularFile(path, kMaxReceiptBytes);
  if (!text) return std::nullopt;
  rapidjson::Document doc;
  doc.Parse(text->data(), text->size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  auto ok = doc.FindMember("ok");
  if (ok == doc.MemberEnd() || !ok->value.IsBool()) return std::nullopt;
  ReceiptFacts facts;
  facts.ok = ok->value.GetBool();
  if (auto err = doc.FindMember("error"); err != doc.MemberEnd()) {
    facts.code = StringMember(err->value, "code");
    facts.message = StringMember(err->value, "message");
  }
  if (auto ws = doc.FindMember("warnings"); ws != doc.MemberEnd() && ws->value.IsArray()) {
    // A warning without a code adds an empty entry, so the list keeps the number and order of the
    // warnings.
    for (const auto& w : ws->value.GetArray()) facts.warnings.push_back(StringMember(w, "code"));
  }
  facts.inputSHA256 = StringMember(doc, "input_sha256");
  facts.outputSHA256 = StringMember(doc, "output_sha256");
  return facts;
}

}  // namespace brisven::cmd
