// What the object-level digests share: the text a digest is fed, gathered
// in a fixed buffer and handed on in large blocks; the one switch over the
// kinds of value that every written form of a value goes through; the loop
// over a document's objects with its stop checks.
//
// The content hashes (content_hash.cpp) and the verification digests
// (verify_digest.cpp) write different forms of the same values; each form
// is a class with one member per kind, and WriteValue picks the member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/crypto.h"
#include "engine/base/error.h"
#include "engine/base/interrupt.h"
#include "engine/pdfcore/object.h"

namespace brisven::pdfcore {

// Where a TextOut hands its blocks. Take returns false once it can take no
// more (a failed write): the text from then on is dropped.
class TextDrain {
 public:
  virtual ~TextDrain() = default;
  virtual bool Take(std::string_view block) = 0;
};

// The running SHA-256 as a drain: blocks go straight into the digest.
class Sha256Drain final : public TextDrain {
 public:
  bool Take(std::string_view block) override {
    digest_.Update(block);
    return true;
  }
  std::string FinalHex() { return digest_.FinalHex(); }

 private:
  base::Sha256 digest_;
};

// Text written in many small pieces (a name, a number, a space), copied
// into a fixed buffer that goes to the drain when full, so the drain sees
// few large blocks and no piece allocates. Long pieces (stream data) go to
// the drain as they are, after what is buffered. Nothing is handed on at
// destruction: the owner calls Flush where a failure can still be told.
class TextOut {
 public:
  explicit TextOut(TextDrain& drain) : drain_(drain) {}
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // A write to the drain failed: what follows is dropped, and walks stop
  // descending.
  bool failed() const { return failed_; }
  // Bytes handed on or buffered so far.
  uint64_t written() const { return handed_ + static_cast<size_t>(at_ - buf_); }

  void Put(std::string_view s) {
    if (s.size() <= static_cast<size_t>(end_ - at_)) {
      std::memcpy(at_, s.data(), s.size());
      at_ += s.size();
      return;
    }
    PutLong(s);
  }
  void Put(char c) {
    if (at_ == end_) Flush();
    *at_++ = c;
  }
  void PutInteger(int64_t v);
  // Fixed notation with `decimals` digits after the point, correctly
  // rounded from the binary value (ties to even), never an exponent, a
  // sign on negative zero; independent of the locale.
  void PutReal(double v, int decimals);
  void PutTabs(int n);

  // Hands everything buffered to the drain; false once a write failed.
  bool Flush();

 private:
  static constexpr size_t kSize = size_t{32} << 10;

  void PutLong(std::string_view s);

  TextDrain& drain_;
  bool failed_ = false;
  uint64_t handed_ = 0;
  char* at_ = buf_;
  char* const end_ = buf_ + kSize;
  char buf_[kSize];
};

// Whether `dict` has /Type /Metadata (the name given directly), which both
// digests leave out. A scan, not a search: asked of every object, and the
// dictionaries of a document are small.
inline bool TypeIsMetadata(const Dict& dict) {
  for (const DictEntry& e : dict) {
    const std::string_view key = e.name();
    if (key.size() == 4 && key == "Type") return e.value.IsName("Metadata");
  }
  return false;
}

// The one switch over the kinds of value: calls the member of `form` for
// the kind of `v`. A form has Absent(), Boolean(bool), Integer(int64_t),
// Real(double), Name(bytes), String(held bytes), HexString(digits),
// Array(const Array&), Dictionary(const Dict&), Reference(Ref),
// Stream(const StreamRep&), Container(const StreamRep&) for the two kinds
// that hold the file's structure (an object stream, a cross-reference
// stream) and Compressed(raw text).
template <class Form>
void WriteValue(Form& form, const Object& v) {
  switch (v.kind()) {
    case Kind::Absent:
      form.Absent();
      return;
    case Kind::Boolean:
      form.Boolean(*v.AsBool());
      return;
    case Kind::Integer:
      form.Integer(*v.AsInteger());
      return;
    case Kind::Real:
      form.Real(*v.AsReal());
      return;
    case Kind::Name:
      form.Name(v.bytes());
      return;
    case Kind::String:
      form.String(v.bytes());
      return;
    case Kind::HexString:
      form.HexString(v.bytes());
      return;
    case Kind::Array:
      form.Array(*v.AsArray());
      return;
    case Kind::Dictionary:
      form.Dictionary(*v.AsDict());
      return;
    case Kind::Reference:
      form.Reference(*v.AsRef());
      return;
    case Kind::Stream:
      form.Stream(*v.AsStream());
      return;
    case Kind::ObjectStream:
    case Kind::XRefStream:
      form.Container(*v.AsStream());
      return;
    case Kind::Compressed:
      form.Compressed(v.bytes());
      return;
  }
}

// The loop of every walk over a document's objects: calls step(i) for i
// from 0 while i < count() (the count may grow as the walk goes, as when
// objects are numbered on first reach), checking for a signal before each
// object and calling `check` before the first and then every `every`
// objects. Ends at the first error of either, or when step returns false.
template <class Count, class Step, class Check>
base::Status WalkObjects(Count&& count, Check&& check, size_t every, Step&& step) {
  for (size_t i = 0; i < count(); ++i) {
    if (auto st = base::CheckInterrupted(); !st) return st;
    if (i % every == 0) {
      if (auto st = check(); !st) return st;
    }
    if (!step(i)) break;
  }
  return {};
}

}  // namespace brisven::pdfcore
