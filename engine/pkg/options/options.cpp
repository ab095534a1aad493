/*
 * Turns a list of key=value texts into an EngineOptions. Parse starts from the defaults and
 * applies the texts in order, so a later text overrides an earlier one with the same key. The
 * first refused text ends the call with an error and no options come back. Keys match by exact
 * case, and an unknown key is ignored, though its text must still have a non-empty key and value.
 */
#include "engine/pkg/options/options.h"

#include <optional>

#include "engine/base/text.h"

namespace brisven::options {

using base::Fail;
using base::QuoteForMessage;

EngineOptions Default() { return EngineOptions{}; }

base::Result<bool> parseBool(std::string_view text) {
  // Only ASCII letters can lower-case into the accepted words, so ASCII
  // lower-casing decides exactly as full Unicode lower-casing would.
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") return true;
  if (lower == "0" || lower == "false" || lower == "no" || lower == "off") return false;
  return Fail("invalid bool: " + std::string(text));
}

base::Result<EngineOptions> Parse(const std::vector<std::string>& values) {
  EngineOptions opts = Default();
  for (const std::string& text : values) {
    // Only the first '=' splits, so "timeout_ms=5=6" has the value "5=6", which is then refused as
    // a number.
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
      return Fail("invalid engine-opt format " + QuoteForMessage(text) + " (expected key=value)");
    }
    const std::string_view key = base::TrimSpace(std::string_view(text).substr(0, eq));
    const std::string_view value = base::TrimSpace(std::string_view(text).substr(eq + 1));
    if (key.empty())
      return Fail("invalid engine-opt format " + QuoteForMessage(text) + " (empty key)");
    if (value.empty())
      return Fail("invalid engine-opt format " + QuoteForMessage(text) + " (empty value)");

    // Writes the field only once the value has parsed and is at least min. The lambda refers to
    // this pass's key and value, so it must not outlive the loop body.
    auto integer = [&](int64_t min, int64_t& field) -> base::Status {
      std::optional<int64_t> n = base::ParseDecimalInt64(value);
      if (!n || *n < min) {
        return Fail("invalid " + std::string(key) + " value " + QuoteForMessage(value));
      }
      field = *n;
      return {};
    };
    base::Status st;
    if (key == "timeout_ms") {
      st = integer(0, opts.TimeoutMs);
    } else if (key == "max_input_mb") {
      st = integer(1, opts.MaxInputMB);
    } else if (key == "max_memory_mb") {
      st = integer(1, opts.MaxMemoryMB);
    } else if (key == "strong_revision") {
      std::optional<int64_t> n = base::ParseDecimalInt64(value);
      if (!n || (*n != 5 && *n != 6)) {
        return Fail("invalid strong_revision value " + QuoteForMessage(value));
      }
      opts.StrongRevision = *n;
    } else if (key == "reject_weak_crypto") {
      auto b = parseBool(value);
      if (!b) return Fail("invalid reject_weak_crypto value " + QuoteForMessage(value));
      opts.RejectWeakCrypto = *b;
    }
    // Only integer() assigns st. The other branches return their own errors, and an unknown key
    // leaves st at its initial success.
    if (!st) return std::unexpected(st.error());
  }
  return opts;
}

}  // namespace brisven::options
