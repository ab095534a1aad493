#include "engine/pkg/policy/record_reader.h"

#include <vector>

#include "engine/base/text.h"
#include "engine/pkg/policy/json_reader.h"

namespace brisven::policy {
namespace {

const Field* FindField(const RecordType& type, std::string_view key) {
  for (const Field& f : type.fields) {
    if (f.key == key) return &f;
  }
  const std::string folded = FoldKey(key);
  for (const Field& f : type.fields) {
    if (f.key == folded) return &f;
  }
  return nullptr;
}

// Fills records from the events of one JSON text. Everything below a key
// that names no field, or below a value of the wrong kind, is skipped by
// counting nesting levels, so no depth costs more than a counter.
class RecordFiller : public JsonEvents {
 public:
  RecordFiller(const RecordType& type, void* target) : type_(type), target_(target) {}

  // The first value of the wrong kind, in document order.
  const std::optional<std::string>& mismatch() const { return mismatch_; }

  void StartObject() override {
    if (skip_ > 0) {
      ++skip_;
    } else if (frames_.empty()) {
      frames_.push_back(Frame{&type_, target_, std::string(type_.name)});
    } else if (pending_ == nullptr) {
      skip_ = 1;
    } else if (pending_->kind == FieldKind::kRecord ||
               pending_->kind == FieldKind::kOptionalRecord) {
      const Frame& parent = frames_.back();
      frames_.push_back(Frame{pending_->record, pending_->open(parent.target),
                              parent.path + "." + std::string(pending_->key)});
    } else {
      Mismatch("object");
      skip_ = 1;
    }
  }

  void EndObject() override {
    if (skip_ > 0) {
      --skip_;
    } else {
      frames_.pop_back();
    }
  }

  void Key(std::string_view key) override {
    if (skip_ == 0) pending_ = FindField(*frames_.back().type, key);
  }

  void StartArray() override {
    if (skip_ == 0 && (frames_.empty() || pending_ != nullptr)) Mismatch("array");
    ++skip_;
  }

  void EndArray() override { --skip_; }

  void String(std::string_view value) override {
    const Field* f = ScalarField("string");
    if (f == nullptr) return;
    if (f->kind == FieldKind::kText) {
      f->text(frames_.back().target)->assign(value);
    } else {
      Mismatch("string");
    }
  }

  void Bool(bool value) override {
    const Field* f = ScalarField("bool");
    if (f == nullptr) return;
    if (f->kind == FieldKind::kFlag) {
      *f->flag(frames_.back().target) = value;
    } else {
      Mismatch("bool");
    }
  }

  void Number() override {
    if (ScalarField("number") != nullptr) Mismatch("number");
  }

  void Null() override {
    if (skip_ > 0 || frames_.empty() || pending_ == nullptr) return;
    if (pending_->kind == FieldKind::kOptionalRecord) pending_->remove(frames_.back().target);
  }

 private:
  struct Frame {
    const RecordType* type;
    void* target;
    std::string path;  // record name and JSON keys, for error texts
  };

  // The field a scalar value is for, or null when the value is skipped. A
  // scalar other than null cannot be the whole document.
  const Field* ScalarField(std::string_view kind) {
    if (skip_ > 0) return nullptr;
    if (frames_.empty()) {
      Mismatch(kind);
      return nullptr;
    }
    return pending_;
  }

  void Mismatch(std::string_view kind) {
    if (mismatch_) return;
    if (frames_.empty()) {
      mismatch_ =
          "cannot read " + std::string(kind) + " into value of type " + std::string(type_.name);
    } else {
      mismatch_ = "cannot read " + std::string(kind) + " into " + frames_.back().path + "." +
                  std::string(pending_->key) + " of type " + std::string(pending_->type_name);
    }
  }

  const RecordType& type_;
  void* target_;
  std::vector<Frame> frames_;
  const Field* pending_ = nullptr;
  size_t skip_ = 0;
  std::optional<std::string> mismatch_;
};

}  // namespace

std::string FoldKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  while (!key.empty()) {
    auto r = base::DecodeUtf8(key);
    const size_t size = r ? r->size : 1;
    const char32_t c = r ? r->rune : 0xFFFD;
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0x212A) {  // KELVIN SIGN
      out.push_back('k');
    } else if (c == 0x017F) {  // LATIN SMALL LETTER LONG S
      out.push_back('s');
    } else {
      out.append(key.substr(0, size));
    }
    key.remove_prefix(size);
  }
  return out;
}

base::Status ReadRecord(std::string_view text, const RecordType& type, void* target) {
  RecordFiller filler(type, target);
  if (auto st = ReadJson(text, filler); !st) return st;
  if (filler.mismatch()) return base::Fail(*filler.mismatch());
  return {};
}

}  // namespace brisven::policy
