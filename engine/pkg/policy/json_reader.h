// Strict JSON reading for policy documents. The whole text is one JSON value
// (RFC 8259: no comments, no NaN, no trailing commas, nothing after the value);
// values arrive as events in document order, so duplicate keys stay visible.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::policy {

// Nesting deeper than this is refused. A policy needs four levels; the bound
// keeps a hostile file of brackets from costing more than a glance.
inline constexpr size_t kMaxJsonDepth = 10000;

// Receives the values of a JSON text in document order. Keys and strings
// arrive with escapes decoded and as valid UTF-8: each byte that is not part
// of valid UTF-8, and each unpaired surrogate escape, reads as U+FFFD.
// The views are valid only during the call.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual void StartObject() = 0;
  virtual void Key(std::string_view key) = 0;
  virtual void EndObject() = 0;
  virtual void StartArray() = 0;
  virtual void EndArray() = 0;
  virtual void String(std::string_view value) = 0;
  virtual void Bool(bool value) = 0;
  virtual void Number() = 0;  // numbers are checked for syntax only
  virtual void Null() = 0;
};

// Reads `text`, feeding `events`. A syntax error anywhere returns an error
// such as "unexpected end of JSON input" or "invalid character 'x' after
// object key"; events already delivered must then be discarded by the caller.
base::Status ReadJson(std::string_view text, JsonEvents& events);

}  // namespace brisven::policy
