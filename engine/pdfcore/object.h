// The object model: every value a PDF file holds, as the reader holds it.
//
// An Object is 16 bytes. Scalars and short byte strings (names, strings, hex
// digits of up to 14 bytes) live inline; arrays, dictionaries, streams and
// longer byte strings live on the heap behind the object. Copies are deep,
// moves are cheap, so a document of 100k small objects costs little more
// than its parsed values.
//
// Byte strings are held in the file's own spelling where that matters:
// a literal string is the bytes between its outer parentheses as written
// (escapes not interpreted), a hex string is its normalised digits, a name
// is its bytes with #xx decoded.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {

// An indirect reference: object number and generation.
struct Ref {
  uint32_t num = 0;
  uint32_t gen = 0;
  friend auto operator<=>(const Ref&, const Ref&) = default;
};

// Bytes that either stay in storage kept alive by a shared owner (the
// mapped file, a decoded object stream) or are owned outright. Copies share.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::shared_ptr<const void> keep, std::string_view view)
      : keep_(std::move(keep)), view_(view) {}
  static SharedBytes Own(std::string bytes);

  std::string_view view() const { return view_; }
  size_t size() const { return view_.size(); }

 private:
  std::shared_ptr<const void> keep_;
  std::string_view view_;
};

enum class Kind : uint8_t {
  Absent,
  Boolean,
  Integer,
  Real,
  Name,
  String,     // literal string, held as written between the parentheses
  HexString,  // normalised digits: upper case, no white space, even count
  Array,
  Dictionary,
  Reference,
  Stream,
  ObjectStream,  // the container of compressed objects
  XRefStream,    // a cross-reference stream the table points at
  Compressed,    // a compressed object not yet dereferenced: its raw text
};

std::string_view KindName(Kind k);

class Object;
class Dict;
using Array = std::vector<Object>;
struct StreamRep;

class Object {
 public:
  Object() noexcept : kind_(Kind::Absent) {}
  Object(const Object& other);
  // Moves and destruction are inline: parsing moves every value several
  // times on its way into the model.
  Object(Object&& other) noexcept : small_len_(other.small_len_), kind_(other.kind_) {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.kind_ = Kind::Absent;
    other.small_len_ = 0;
  }
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept {
    if (this != &other) {
      if (OwnsHeap()) Release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      small_len_ = other.small_len_;
      kind_ = other.kind_;
      other.kind_ = Kind::Absent;
      other.small_len_ = 0;
    }
    return *this;
  }
  ~Object() {
    if (OwnsHeap()) Release();
  }

  static Object Boolean(bool v);
  static Object Integer(int64_t v);
  static Object Real(double v);
  static Object Name(std::string_view bytes);
  static Object String(std::string_view held);
  static Object HexString(std::string_view digits);
  static Object Reference(Ref r);
  static Object MakeArray(Array items);
  static Object MakeDict(Dict dict);
  static Object Stream(Dict dict, SharedBytes data);
  static Object ObjectStream(Dict dict, SharedBytes data);
  static Object XRefStream(Dict dict, SharedBytes data);
  static Object Compressed(SharedBytes raw_text);

  // A reference to a shared absent value, for lookups that find nothing.
  static const Object& Null();

  Kind kind() const { return kind_; }
  bool is_absent() const { return kind_ == Kind::Absent; }
  bool is_stream_kind() const {
    return kind_ == Kind::Stream || kind_ == Kind::ObjectStream || kind_ == Kind::XRefStream;
  }

  // Typed views; nullopt or nullptr when the kind differs.
  std::optional<bool> AsBool() const;
  std::optional<int64_t> AsInteger() const;
  std::optional<double> AsReal() const;    // Real only
  std::optional<double> AsNumber() const;  // Integer or Real
  std::optional<Ref> AsRef() const;
  // The held bytes of a Name, String, HexString or Compressed value; empty
  // for other kinds. Check kind() first where the kind matters.
  std::string_view bytes() const;
  bool IsName(std::string_view name) const { return kind_ == Kind::Name && bytes() == name; }

  const Array* AsArray() const;
  Array* AsArray();
  const Dict* AsDict() const;  // Dictionary only
  Dict* AsDict();
  const StreamRep* AsStream() const;  // Stream, ObjectStream, XRefStream
  StreamRep* AsStream();
  // The dictionary of a Dictionary or of any stream kind.
  const Dict* DictOf() const;
  Dict* DictOf();

  // Changes the kind of a stream-kind object among the three stream kinds.
  void SetStreamKind(Kind k);

  // Deep equality; reals compare by value with signed zeros told apart.
  friend bool operator==(const Object& a, const Object& b);

 private:
  static constexpr uint8_t kHeapString = 0xFF;
  static constexpr size_t kInlineMax = 14;

  void SetPointer(const void* p);
  template <class T>
  T* Pointer() const;
  void SetBytes(Kind k, std::string_view bytes);
  // Whether the value lives behind the pointer (small_len_ is zero for
  // every kind but the byte strings).
  bool OwnsHeap() const {
    return small_len_ == kHeapString || (kind_ >= Kind::Array && kind_ != Kind::Reference);
  }
  void Release() noexcept;
  void CopyFrom(const Object& other);

  alignas(8) unsigned char raw_[kInlineMax] = {};
  uint8_t small_len_ = 0;
  Kind kind_;
};

static_assert(sizeof(Object) == 16);

struct DictEntry {
  Object key;  // always a Name
  Object value;
  std::string_view name() const { return key.bytes(); }
  friend bool operator==(const DictEntry&, const DictEntry&) = default;
};

// A dictionary: entries kept sorted by key bytes, at most one per key, no
// absent values.
class Dict {
 public:
  Dict() = default;
  // From entries in file order: absent values are dropped, then a key given
  // more than once keeps its last value.
  static Dict FromEntries(std::vector<DictEntry> entries);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  const Object* Find(std::string_view key) const;
  Object* Find(std::string_view key);
  // The value, or the shared absent value.
  const Object& Get(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // Setting an absent value removes the key.
  void Set(std::string_view key, Object value);
  bool Erase(std::string_view key);
  // Visits every value for change in place; the keys stay as they are.
  template <class F>
  void ForEachValue(F&& f) {
    for (DictEntry& e : entries_) f(e.value);
  }

  friend bool operator==(const Dict& a, const Dict& b) = default;

 private:
  std::vector<DictEntry>::const_iterator LowerBound(std::string_view key) const;
  std::vector<DictEntry> entries_;
};

struct StreamRep {
  Dict dict;
  // Stored bytes: still encoded by the stream's filters. A view into the
  // mapped file, or owned once decrypted or replaced.
  SharedBytes data;
};

// --- access, inline: the walks over a document call these for every value

template <class T>
T* Object::Pointer() const {
  void* p;
  std::memcpy(&p, raw_, sizeof p);
  return static_cast<T*>(p);
}

inline std::optional<bool> Object::AsBool() const {
  if (kind_ != Kind::Boolean) return std::nullopt;
  return raw_[0] != 0;
}

inline std::optional<int64_t> Object::AsInteger() const {
  if (kind_ != Kind::Integer) return std::nullopt;
  int64_t v;
  std::memcpy(&v, raw_, sizeof v);
  return v;
}

inline std::optional<double> Object::AsReal() const {
  if (kind_ != Kind::Real) return std::nullopt;
  double v;
  std::memcpy(&v, raw_, sizeof v);
  return v;
}

inline std::optional<Ref> Object::AsRef() const {
  if (kind_ != Kind::Reference) return std::nullopt;
  Ref r;
  std::memcpy(&r.num, raw_, sizeof r.num);
  std::memcpy(&r.gen, raw_ + sizeof r.num, sizeof r.gen);
  return r;
}

inline std::string_view Object::bytes() const {
  if (kind_ == Kind::Name || kind_ == Kind::String || kind_ == Kind::HexString) {
    if (small_len_ == kHeapString) return *Pointer<std::string>();
    return {reinterpret_cast<const char*>(raw_), small_len_};
  }
  if (kind_ == Kind::Compressed) return Pointer<SharedBytes>()->view();
  return {};
}

inline const Array* Object::AsArray() const {
  return kind_ == Kind::Array ? Pointer<Array>() : nullptr;
}
inline Array* Object::AsArray() { return kind_ == Kind::Array ? Pointer<Array>() : nullptr; }
inline const Dict* Object::AsDict() const {
  return kind_ == Kind::Dictionary ? Pointer<Dict>() : nullptr;
}
inline Dict* Object::AsDict() { return kind_ == Kind::Dictionary ? Pointer<Dict>() : nullptr; }
inline const StreamRep* Object::AsStream() const {
  return is_stream_kind() ? Pointer<StreamRep>() : nullptr;
}
inline StreamRep* Object::AsStream() { return is_stream_kind() ? Pointer<StreamRep>() : nullptr; }

inline const Dict* Object::DictOf() const {
  if (const StreamRep* s = AsStream()) return &s->dict;
  return AsDict();
}

inline Dict* Object::DictOf() {
  if (StreamRep* s = AsStream()) return &s->dict;
  return AsDict();
}

// Whether `match` holds for `v` or for a value anywhere within it (array
// items, the values of dictionaries and stream dictionaries), looking at
// most limits::kMaxNestingDepth levels down. Anything deeper counts as a
// match, so a caller errs towards treating the value as affected.
template <class Match>
bool AnyWithin(const Object& v, const Match& match, int depth = 0) {
  if (depth > limits::kMaxNestingDepth || match(v)) return true;
  if (const Array* items = v.AsArray()) {
    for (const Object& item : *items) {
      if (AnyWithin(item, match, depth + 1)) return true;
    }
  } else if (const Dict* d = v.DictOf()) {
    for (const DictEntry& e : *d) {
      if (AnyWithin(e.value, match, depth + 1)) return true;
    }
  }
  return false;
}

}  // namespace brisven::pdfcore
