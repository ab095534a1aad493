/*
 * Builds the JSON text of a verification report by appending to one string from top to bottom, so
 * the order of the statements is the order of the members. Small helpers turn booleans, number
 * lists and optional entries into JSON values. Commas, indentation and line breaks are part of the
 * literals, so a member added at the end of an object also needs a comma put after the one before
 * it.
 */
#include <cstdint>

#include "engine/cmd/brisven-engine/secure.h"
#include "engine/cmd/brisven-engine/verify.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::cmd {
namespace {

using receipt::JsonString;

// Bits of /P (counted from 1): 3 print, 4 modify, 5 copy.
constexpr int64_t kPrintBit = 1 << 2;
constexpr int64_t kModifyBit = 1 << 3;
constexpr int64_t kCopyBit = 1 << 4;

std::string Bool(bool v) { return v ? "true" : "false"; }

template <class T>
std::string NumberList(const std::vector<T>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(items[i]);
  }
  return out + "]";
}

// An absent key gives a bare null, which a reader can tell from an entry that is present with an
// empty value.
std::string Entry(const std::map<std::string, std::string>& entries, const std::string& key) {
  auto it = entries.find(key);
  return it == entries.end() ? "null" : JsonString(it->second);
}

}  // namespace

std::string VerifyReportJson(const pdf::VerifyReport& r, const std::string& path) {
  std::string j = "{\n";
  j += "  \"engine_version\": " + JsonString(kEngineVersion) + ",\n";
  j += "  \"file\": " + JsonString(path) + ",\n";
  j += "  \"verdict\": " + JsonString(r.verdict) + ",\n";
  j += "  \"exit_status\": " + std::to_string(r.exit_status) + ",\n";
  j += "  \"profile\": " + Entry(r.entries, "HashProfile") + ",\n";
  j += "  \"document_id\": " + Entry(r.entries, "DocumentID") + ",\n";
  j += "  \"copy_id\": " + Entry(r.entries, "CopyID") + ",\n";
  j += "  \"pdf_version\": " + JsonString(r.pdf_version) + ",\n";
  j += "  \"encryption\": {\n";
  // No comma or line break yet: the encrypted branch starts with its own, and the object is closed
  // after it in both cases.
  j += "    \"encrypted\": " + Bool(r.encrypted);
  if (r.encrypted) {
    j += ",\n    \"crypto_profile\": " + JsonString(r.crypto_profile);
    // Without a stored value p is 0 and the flags below read false. With p = -4 only the two
    // lowest bits are clear, so print (4), copy (16) and modify (8) read true.
    const int64_t p = r.permissions.value_or(0);
    j += ",\n    \"permissions\": {\n";
    j += "      \"p\": " + std::to_string(p) + ",\n";
    j += "      \"print\": " + Bool(p & kPrintBit) + ",\n";
    j += "      \"copy\": " + Bool(p & kCopyBit) + ",\n";
    j += "      \"modify\": " + Bool(p & kModifyBit) + "\n";
    j += "    }";
  }
  j += "\n  },\n";
  j += "  \"revisions\": {\n";
  j += "    \"count\": " + std::to_string(r.revisions) + ",\n";
  j += "    \"secured\": " + std::to_string(r.secured_revision) + ",\n";
  j += "    \"secured_verdict\": " + JsonString(r.secured_verdict) + ",\n";
  j += "    \"redefined_objects\": " + NumberList(r.redefined_objects) + ",\n";
  j += "    \"added_objects\": " + NumberList(r.added_objects) + ",\n";
  j += "    \"pages_touched\": " + NumberList(r.pages_touched) + ",\n";
  j += "    \"changed_info_keys\": [";
  for (size_t i = 0; i < r.changed_info_keys.size(); ++i) {
    j += (i > 0 ? ", " : "") + JsonString(r.changed_info_keys[i]);
  }
  j += "]\n";
  j += "  },\n";
  j += "  \"trailing_bytes\": " + std::to_string(r.trailing_bytes) + ",\n";
  j += "  \"checks\": [";
  for (size_t i = 0; i < r.checks.size(); ++i) {
    const pdf::VerifyCheck& c = r.checks[i];
    // The separator goes before each item, so none trails; with no items the brackets close on the
    // same line.
    j += i > 0 ? ",\n" : "\n";
    j += "    {\"name\": " + JsonString(c.name) + ", \"result\": " + JsonString(c.result) +
         ", \"detail\": " + JsonString(c.detail) + "}";
  }
  j += r.checks.empty() ? "],\n" : "\n  ],\n";
  j += "  \"notes\": [";
  for (size_t i = 0; i < r.notes.size(); ++i) {
    j += (i > 0 ? ",\n    " : "\n    ") + JsonString(r.notes[i]);
  }
  j += r.notes.empty() ? "],\n" : "\n  ],\n";
  j += "  \"entries\": {";
  size_t n = 0;
  for (const auto& [key, value] : r.entries) {
    j += (n++ > 0 ? ",\n    " : "\n    ") + JsonString("Brisven_" + key) + ": " + JsonString(value);
  }
  j += r.entries.empty() ? "}\n" : "\n  }\n";
  j += "}";
  return j;
}

}  // namespace brisven::cmd
