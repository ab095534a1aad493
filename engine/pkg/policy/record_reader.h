// Reading a JSON text into a record described by a table of its fields.
//
// Keys match fields exactly first, then without regard to letter case;
// keys that match no field are skipped. A value of the wrong JSON kind fails
// the read (the first in document order is reported, after the syntax of the
// whole text has been checked). Null leaves texts, flags and required
// records as they are and makes optional records absent. A repeated key
// applies again: a scalar replaces, an object merges into the record.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::policy {

enum class FieldKind { kText, kFlag, kRecord, kOptionalRecord };

struct RecordType;

struct Field {
  std::string_view key;  // the JSON key, lower case
  FieldKind kind;
  std::string_view type_name;  // as error texts name it
  std::string* (*text)(void* record) = nullptr;
  bool* (*flag)(void* record) = nullptr;
  void* (*open)(void* record) = nullptr;  // the sub-record, created when absent
  void (*remove)(void* record) = nullptr;
  const RecordType* record = nullptr;
};

struct RecordType {
  std::string_view name;
  std::span<const Field> fields;
};

namespace detail {
template <class M>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Class = C;
  using Value = V;
};
template <auto M>
using ClassOf = typename MemberOf<decltype(M)>::Class;
}  // namespace detail

template <auto M>
constexpr Field TextField(std::string_view key) {
  Field f{key, FieldKind::kText, "string"};
  f.text = [](void* r) { return &(static_cast<detail::ClassOf<M>*>(r)->*M); };
  return f;
}

template <auto M>
constexpr Field FlagField(std::string_view key) {
  Field f{key, FieldKind::kFlag, "bool"};
  f.flag = [](void* r) { return &(static_cast<detail::ClassOf<M>*>(r)->*M); };
  return f;
}

template <auto M>
constexpr Field RecordField(std::string_view key, const RecordType& type) {
  Field f{key, FieldKind::kRecord, type.name};
  f.open = [](void* r) -> void* { return &(static_cast<detail::ClassOf<M>*>(r)->*M); };
  f.record = &type;
  return f;
}

template <auto M>
constexpr Field OptionalRecordField(std::string_view key, const RecordType& type) {
  Field f{key, FieldKind::kOptionalRecord, type.name};
  f.open = [](void* r) -> void* {
    auto& slot = static_cast<detail::ClassOf<M>*>(r)->*M;
    if (!slot) slot.emplace();
    return &*slot;
  };
  f.remove = [](void* r) { (static_cast<detail::ClassOf<M>*>(r)->*M).reset(); };
  f.record = &type;
  return f;
}

// A key with every character whose simple case folding is an ASCII letter
// folded to that lower-case letter (the Kelvin sign to k, the long s to s).
std::string FoldKey(std::string_view key);

// Reads `text` into `*target`, a record of `type`. On failure `*target` is
// partly filled and must be discarded.
base::Status ReadRecord(std::string_view text, const RecordType& type, void* target);

template <class R>
base::Result<R> ReadRecordAs(std::string_view text, const RecordType& type) {
  R record{};
  if (auto st = ReadRecord(text, type, &record); !st) return std::unexpected(st.error());
  return record;
}

}  // namespace brisven::policy
