/*
 * Implements the out-of-line half of the object model: building, copying, freeing and comparing
 * Objects, and the sorted entry list behind Dict. The kind tag, with small_len_ for byte strings,
 * decides whether raw_ holds the value itself or a pointer the Object owns, so SetBytes, CopyFrom,
 * Release and the factories must agree on the layout of each kind. Dict sorts its entries once in
 * FromEntries, and Set and Erase keep that order because lookups are binary searches.
 */
#include "engine/pdfcore/object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brisven::pdfcore {

SharedBytes SharedBytes::Own(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  // The view is taken only after the bytes have reached their final string, since moving a short
  // string changes its buffer address. Moving the shared_ptr afterwards leaves the string where it
  // is.
  std::string_view view(*owned);
  return SharedBytes(std::move(owned), view);
}

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::Absent:
      return "absent";
    case Kind::Boolean:
      return "boolean";
    case Kind::Integer:
      return "integer";
    case Kind::Real:
      return "real";
    case Kind::Name:
      return "name";
    case Kind::String:
      return "string";
    case Kind::HexString:
      return "hex string";
    case Kind::Array:
      return "array";
    case Kind::Dictionary:
      return "dictionary";
    case Kind::Reference:
      return "reference";
    case Kind::Stream:
      return "stream";
    case Kind::ObjectStream:
      return "object stream";
    case Kind::XRefStream:
      return "cross-reference stream";
    case Kind::Compressed:
      return "compressed object";
  }
  return "unknown";
}

// --- storage ---------------------------------------------------------------

void Object::SetPointer(const void* p) { std::memcpy(raw_, &p, sizeof p); }

// Overwrites raw_ without freeing what it held, so call it only on an object that owns no heap
// value, as the factories do.
void Object::SetBytes(Kind k, std::string_view bytes) {
  kind_ = k;
  // 14 bytes stay inline and 15 go to the heap. Inline lengths end at 14, so they can't be
  // mistaken for the kHeapString mark.
  if (bytes.size() <= kInlineMax) {
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(raw_, bytes.data(), bytes.size());
    small_len_ = static_cast<uint8_t>(bytes.size());
  } else {
    SetPointer(new std::string(bytes));
    small_len_ = kHeapString;
  }
}

// Each delete must name the type that the factory or CopyFrom allocated for that kind. A new heap
// kind needs a case here, in CopyFrom and in OwnsHeap.
void Object::Release() noexcept {
  switch (kind_) {
    case Kind::Name:
    case Kind::String:
    case Kind::HexString:
      if (small_len_ == kHeapString) delete Pointer<std::string>();
      break;
    case Kind::Array:
      delete Pointer<Array>();
      break;
    case Kind::Dictionary:
      delete Pointer<Dict>();
      break;
    case Kind::Stream:
    case Kind::ObjectStream:
    case Kind::XRefStream:
      delete Pointer<StreamRep>();
      break;
    case Kind::Compressed:
      delete Pointer<SharedBytes>();
      break;
    default:
      break;
  }
  // Resetting the tag makes OwnsHeap false, so the destructor doesn't free the same pointer again.
  kind_ = Kind::Absent;
  small_len_ = 0;
}

// Like SetBytes, this replaces raw_ without releasing it, so the target must own nothing yet.
void Object::CopyFrom(const Object& other) {
  kind_ = other.kind_;
  small_len_ = other.small_len_;
  switch (other.kind_) {
    case Kind::Name:
    case Kind::String:
    case Kind::HexString:
      if (other.small_len_ == kHeapString) {
        SetPointer(new std::string(*other.Pointer<std::string>()));
      } else {
        std::memcpy(raw_, other.raw_, sizeof raw_);
      }
      break;
    case Kind::Array:
      SetPointer(new Array(*other.Pointer<Array>()));
      break;
    case Kind::Dictionary:
      SetPointer(new Dict(*other.Pointer<Dict>()));
      break;
    case Kind::Stream:
    case Kind::ObjectStream:
    case Kind::XRefStream:
      // The dictionary is copied deeply, but the SharedBytes copy shares the stream's stored
      // bytes.
      SetPointer(new StreamRep(*other.Pointer<StreamRep>()));
      break;
    case Kind::Compressed:
      SetPointer(new SharedBytes(*other.Pointer<SharedBytes>()));
      break;
    default:
      std::memcpy(raw_, other.raw_, sizeof raw_);
      break;
  }
}

Object::Object(const Object& other) : kind_(Kind::Absent) { CopyFrom(other); }

Object& Object::operator=(const Object& other) {
  if (this != &other) {
    // Copying before anything is released leaves the target unchanged if an allocation throws. It
    // also allows assigning an object from a value inside itself, such as an item of its own
    // array.
    Object copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// --- construction ----------------------------------------------------------

Object Object::Boolean(bool v) {
  Object o;
  o.kind_ = Kind::Boolean;
  o.raw_[0] = v ? 1 : 0;
  return o;
}

Object Object::Integer(int64_t v) {
  Object o;
  o.kind_ = Kind::Integer;
  std::memcpy(o.raw_, &v, sizeof v);
  return o;
}

Object Object::Real(double v) {
  Object o;
  o.kind_ = Kind::Real;
  std::memcpy(o.raw_, &v, sizeof v);
  return o;
}

Object Object::Name(std::string_view bytes) {
  Object o;
  o.SetBytes(Kind::Name, bytes);
  return o;
}

Object Object::String(std::string_view held) {
  Object o;
  o.SetBytes(Kind::String, held);
  return o;
}

Object Object::HexString(std::string_view digits) {
  Object o;
  o.SetBytes(Kind::HexString, digits);
  return o;
}

Object Object::Reference(Ref r) {
  Object o;
  o.kind_ = Kind::Reference;
  // The number takes bytes 0 to 3 and the generation bytes 4 to 7; AsRef reads the same layout.
  std::memcpy(o.raw_, &r.num, sizeof r.num);
  std::memcpy(o.raw_ + sizeof r.num, &r.gen, sizeof r.gen);
  return o;
}

Object Object::MakeArray(Array items) {
  Object o;
  o.kind_ = Kind::Array;
  o.SetPointer(new Array(std::move(items)));
  return o;
}

Object Object::MakeDict(Dict dict) {
  Object o;
  o.kind_ = Kind::Dictionary;
  o.SetPointer(new Dict(std::move(dict)));
  return o;
}

Object Object::Stream(Dict dict, SharedBytes data) {
  Object o;
  o.kind_ = Kind::Stream;
  o.SetPointer(new StreamRep{std::move(dict), std::move(data)});
  return o;
}

Object Object::ObjectStream(Dict dict, SharedBytes data) {
  Object o = Stream(std::move(dict), std::move(data));
  // All three stream kinds hold a StreamRep, so changing the tag is enough.
  o.kind_ = Kind::ObjectStream;
  return o;
}

Object Object::XRefStream(Dict dict, SharedBytes data) {
  Object o = Stream(std::move(dict), std::move(data));
  o.kind_ = Kind::XRefStream;
  return o;
}

Object Object::Compressed(SharedBytes raw_text) {
  Object o;
  o.kind_ = Kind::Compressed;
  o.SetPointer(new SharedBytes(std::move(raw_text)));
  return o;
}

const Object& Object::Null() {
  // The static lives until the program ends, so callers may keep the reference.
  static const Object null;
  return null;
}

// --- access ----------------------------------------------------------------

std::optional<double> Object::AsNumber() const {
  // Integers beyond 2^53 in magnitude may lose their low digits in the conversion.
  if (auto i = AsInteger()) return static_cast<double>(*i);
  return AsReal();
}

void Object::SetStreamKind(Kind k) {
  // Both sides are checked because any other kind would make Release and the accessors treat the
  // StreamRep as a different type.
  if (is_stream_kind() && (k == Kind::Stream || k == Kind::ObjectStream || k == Kind::XRefStream)) {
    kind_ = k;
  }
}

bool operator==(const Object& a, const Object& b) {
  // Values of different kinds are unequal even when they look alike: Integer 1 differs from Real
  // 1.0, and a String from a HexString with the same bytes.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Absent:
      return true;
    case Kind::Boolean:
      return a.AsBool() == b.AsBool();
    case Kind::Integer:
      return a.AsInteger() == b.AsInteger();
    case Kind::Real: {
      double x = *a.AsReal(), y = *b.AsReal();
      // NaN is the one value that differs from itself. Two NaNs count as equal here, so an object
      // still equals its own copy.
      if (x != x) return y != y;
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case Kind::Name:
    case Kind::String:
    case Kind::HexString:
    case Kind::Compressed:
      return a.bytes() == b.bytes();
    case Kind::Reference:
      return a.AsRef() == b.AsRef();
    case Kind::Array:
      return *a.AsArray() == *b.AsArray();
    case Kind::Dictionary:
      return *a.AsDict() == *b.AsDict();
    case Kind::Stream:
    case Kind::ObjectStream:
    case Kind::XRefStream:
      // The stored bytes are compared without decoding, so the same content encoded differently is
      // unequal.
      return a.AsStream()->dict == b.AsStream()->dict &&
             a.AsStream()->data.view() == b.AsStream()->data.view();
  }
  return false;
}

// --- Dict ------------------------------------------------------------------

Dict Dict::FromEntries(std::vector<DictEntry> entries) {
  // Dropping absent values before duplicates are merged means a later absent value doesn't hide an
  // earlier one: A = 1 followed by A = absent keeps A = 1.
  std::erase_if(entries, [](const DictEntry& e) { return e.value.is_absent(); });
  // Dictionaries are small: a stable insertion sort needs no buffer, where
  // std::stable_sort would allocate one for every dictionary parsed.
  constexpr size_t kInsertionSortMax = 32;
  if (entries.size() <= kInsertionSortMax) {
    for (size_t i = 1; i < entries.size(); ++i) {
      // Only a strictly smaller name moves, so equal keys stay in file order, which the merge
      // below relies on.
      if (!(entries[i].name() < entries[i - 1].name())) continue;
      DictEntry moving = std::move(entries[i]);
      size_t j = i;
      for (; j > 0 && moving.name() < entries[j - 1].name(); --j) {
        entries[j] = std::move(entries[j - 1]);
      }
      entries[j] = std::move(moving);
    }
  } else {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DictEntry& a, const DictEntry& b) { return a.name() < b.name(); });
  }
  // Among equal keys the stable sort keeps file order; keep the last.
  size_t kept = 0;
  // kept is one past the last entry retained. For A=1, A=2, B=3, the second A overwrites slot 0, B
  // moves to slot 1, and the resize leaves two entries.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (kept > 0 && entries[kept - 1].name() == entries[i].name()) {
      entries[kept - 1] = std::move(entries[i]);
    } else if (kept != i) {
      entries[kept++] = std::move(entries[i]);
    } else {
      ++kept;
    }
  }
  entries.resize(kept);
  Dict d;
  d.entries_ = std::move(entries);
  return d;
}

std::vector<DictEntry>::const_iterator Dict::LowerBound(std::string_view key) const {
  // Gives the first entry whose name is not less than the key. That entry may be a different key
  // or the end, so callers check both before using it.
  return std::lower_bound(entries_.begin(), entries_.end(), key,
                          [](const DictEntry& e, std::string_view k) { return e.name() < k; });
}

const Object* Dict::Find(std::string_view key) const {
  auto it = LowerBound(key);
  if (it == entries_.end() || it->name() != key) return nullptr;
  return &it->value;
}

Object* Dict::Find(std::string_view key) {
  // Casting const away is valid because this overload runs only on a non-const Dict.
  return const_cast<Object*>(static_cast<const Dict*>(this)->Find(key));
}

const Object& Dict::Get(std::string_view key) const {
  const Object* v = Find(key);
  return v ? *v : Object::Null();
}

void Dict::Set(std::string_view key, Object value) {
  if (value.is_absent()) {
    Erase(key);
    return;
  }
  // LowerBound returns a const iterator; its offset from the start gives a mutable one at the same
  // place.
  auto it = entries_.begin() + (LowerBound(key) - entries_.cbegin());
  if (it != entries_.end() && it->name() == key) {
    it->value = std::move(value);
  } else {
    // Inserting at the lower bound keeps the keys sorted. It may also move other entries, so
    // pointers from Find and references from Get into this Dict must not be kept across it.
    entries_.insert(it, DictEntry{Object::Name(key), std::move(value)});
  }
}

bool Dict::Erase(std::string_view key) {
  auto it = LowerBound(key);
  if (it == entries_.end() || it->name() != key) return false;
  entries_.erase(it);
  return true;
}

}  // namespace brisven::pdfcore
