#include "engine/pdfcore/ops/verify_digest.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/pdfcore/filter/decode.h"
#include "engine/pdfcore/filter/flate.h"
#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/ops/digest_text.h"
#include "engine/pdfcore/syntax/strings.h"

namespace brisven::pdfcore {
namespace {

// Entries every rewrite sets anew, encryption's included: they cannot be
// vouched for by a digest computed before the last rewrite.
constexpr std::string_view kRewriteInfoKeys[] = {"CreationDate", "ModDate", "Producer"};

// Storage details of a stream: how its bytes are encoded and how many
// there are. Tools change them freely without changing the content.
constexpr std::string_view kStreamStorageKeys[] = {"DL", "DecodeParms", "Filter", "Length"};

uint64_t KeyOf(Ref r) { return (uint64_t{r.num} << 32) | r.gen; }

void PutNumber(TextOut& out, char tag, int64_t v) {
  out.Put(tag);
  out.PutInteger(v);
  out.Put(';');
}

// A byte string as its length, a colon and the bytes: no escaping, no
// ambiguity.
void PutBytes(TextOut& out, char tag, std::string_view bytes) {
  out.Put(tag);
  out.PutInteger(static_cast<int64_t>(bytes.size()));
  out.Put(':');
  out.Put(bytes);
}

// A held literal string without escapes or carriage returns denotes its
// held bytes; only the others need interpreting.
bool HeldAsItReads(std::string_view held) {
  // A plain loop: find_first_of looks each byte up in the set by a call.
  for (const char c : held) {
    if (c == '\\' || c == '\r') return false;
  }
  return true;
}

// A DigestInput as the drain of a TextOut.
class InputDrain final : public TextDrain {
 public:
  explicit InputDrain(DigestInput& in) : in_(in) {}
  bool Take(std::string_view block) override {
    in_.Add(block);
    return true;
  }

 private:
  DigestInput& in_;
};

bool HasMetadataType(const Object& v) {
  const Dict* d = v.DictOf();
  return d != nullptr && TypeIsMetadata(*d);
}

bool IsRewriteInfoKey(std::string_view key) {
  return std::find(std::begin(kRewriteInfoKeys), std::end(kRewriteInfoKeys), key) !=
         std::end(kRewriteInfoKeys);
}

bool IsStorageKey(std::string_view key) {
  return std::find(std::begin(kStreamStorageKeys), std::end(kStreamStorageKeys), key) !=
         std::end(kStreamStorageKeys);
}

// A stream's /Filter and /DecodeParms as two lists of equal length.
filter::Decoded AsStored(const StreamRep& s) {
  filter::Decoded out;
  out.data = std::string(s.data.view());
  const Object& f = s.dict.Get("Filter");
  const Object& p = s.dict.Get("DecodeParms");
  if (f.kind() == Kind::Name) {
    out.remaining.emplace_back(f.bytes());
    out.remaining_parms.push_back(p.kind() == Kind::Array ? Object() : p);
  } else if (const Array* names = f.AsArray()) {
    const Array* parms = p.AsArray();
    for (size_t i = 0; i < names->size(); ++i) {
      out.remaining.emplace_back((*names)[i].bytes());
      out.remaining_parms.push_back(parms != nullptr && i < parms->size() ? (*parms)[i] : Object());
    }
  }
  return out;
}

class Walk;

// The token form of a value, written into the document digest's input or
// the metadata digest's.
struct TokenForm {
  Walk& walk;
  TextOut& out;
  bool metadata;  // information entries: references are not followed

  void Absent() { out.Put('n'); }
  void Boolean(bool b) { out.Put(b ? 't' : 'f'); }
  void Integer(int64_t i) { PutNumber(out, 'i', i); }
  void Real(double d) {
    out.Put('d');
    out.PutReal(d, 6);
    out.Put(';');
  }
  void Name(std::string_view bytes) { PutBytes(out, '/', bytes); }
  void String(std::string_view held) {
    if (HeldAsItReads(held)) {
      PutBytes(out, '(', held);
    } else {
      PutBytes(out, '(', syntax::UnescapeLiteral(held));
    }
  }
  void HexString(std::string_view digits) { PutBytes(out, '(', syntax::DecodeHexDigits(digits)); }
  void Array(const pdfcore::Array& items) {
    out.Put('[');
    for (const Object& item : items) WriteValue(*this, item);
    out.Put(']');
  }
  void Dictionary(const Dict& dict);
  void Reference(Ref r);
  void Stream(const StreamRep& s);
  void Container(const StreamRep& s) { Stream(s); }
  void Compressed(std::string_view raw) { PutBytes(out, 'c', raw); }
};

class Walk {
 public:
  Walk(Document& doc, std::string_view own_prefix, DigestInput& document, DigestInput& metadata,
       const WalkCheck& check)
      : doc_(doc),
        own_prefix_(own_prefix),
        document_drain_(document),
        metadata_drain_(metadata),
        document_(document_drain_),
        metadata_(metadata_drain_),
        check_(check) {
    info_ = doc.InfoObjectNumber();
    if (auto r = doc.trailer().Get("Encrypt").AsRef()) encrypt_ = r->num;
    // Most references name objects of the table by numbers up to about
    // its size; those are found by index, the rest by hashing.
    dense_limit_ = 2 * doc.entry_count() + 1024;
  }

  base::Status Run() {
    // The catalog is always an indirect object; ordinal 1.
    auto root = doc_.trailer().Get("Root").AsRef();
    if (!root || doc_.Get(*root).AsDict() == nullptr) return base::Fail("document has no catalog");
    Ordinal(*root);
    uint32_t ordinal = 0;
    const std::function<void(const Object&)> body = [this, &ordinal](const Object& v) {
      Body(ordinal, v);
    };
    // Every object of the document is decoded and hashed here.
    auto st = WalkObjects([&] { return queue_.size(); },
                          [&]() -> base::Status { return check_ ? check_() : base::Status{}; },
                          kWalkCheckEvery,
                          [&](size_t i) {
                            ordinal = static_cast<uint32_t>(i + 1);
                            doc_.Visit(queue_[i], body);
                            return !failed_;
                          });
    if (!st) return st;
    WriteInfo();
    for (const std::string& xmp : metadata_streams_) PutBytes(metadata_, 'X', xmp);
    if (failed_) return base::Fail(*failed_);
    document_.Flush();
    metadata_.Flush();
    return {};
  }

  uint32_t Ordinal(Ref r) {
    if (r.gen == 0 && r.num < dense_limit_) {
      if (r.num >= dense_.size())
        dense_.resize(std::min(dense_limit_, 2 * size_t{r.num} + 1024), 0);
      uint32_t& slot = dense_[r.num];
      if (slot == 0) slot = Enqueue(r);
      return slot;
    }
    auto [it, fresh] = sparse_.try_emplace(KeyOf(r), 0);
    if (fresh) it->second = Enqueue(r);
    return it->second;
  }

  void Entries(TokenForm& form, const Dict& dict, bool catalog, bool stream) {
    TextOut& in = form.out;
    in.Put('<');
    for (const DictEntry& e : dict) {
      if (catalog && e.name() == "Extensions") continue;
      if (stream && IsStorageKey(e.name())) continue;
      PutBytes(in, '/', e.name());
      WriteValue(form, e.value);
    }
    in.Put('>');
  }

  void Reference(TokenForm& form, Ref r) {
    TextOut& in = form.out;
    if (form.metadata) {
      // Information entries hold text; what they point at is not walked.
      in.Put('r');
    } else if (info_ && r.num == *info_) {
      in.Put('I');
    } else if (encrypt_ && r.num == *encrypt_) {
      in.Put('E');
    } else {
      PutNumber(in, 'R', Ordinal(r));
    }
  }

  void Stream(TokenForm& form, const StreamRep& s) {
    TextOut& in = form.out;
    in.Put('S');
    Entries(form, s.dict, false, true);
    filter::Decoded d = Decode(s);
    if (!d.remaining.empty()) {
      in.Put("U[");
      for (const std::string& name : d.remaining) PutBytes(in, '/', name);
      in.Put("][");
      for (const Object& p : d.remaining_parms) WriteValue(form, p);
      in.Put(']');
    }
    PutBytes(in, 'D', d.data);
  }

 private:
  uint32_t Enqueue(Ref r) {
    queue_.push_back(r);
    return static_cast<uint32_t>(queue_.size());
  }

  void Body(uint32_t ordinal, const Object& v) {
    PutNumber(document_, 'O', ordinal);
    if (HasMetadataType(v)) {
      document_.Put('M');
      if (const StreamRep* s = v.AsStream()) {
        // Only the decoded bytes count: the dictionary of a metadata
        // stream says how it is stored, which is not what it says.
        std::string data = Decode(*s).data;
        metadata_streams_.push_back(std::move(data));
      }
      return;
    }
    TokenForm form{*this, document_, false};
    if (ordinal == 1 && v.kind() == Kind::Dictionary) {
      Entries(form, *v.AsDict(), true, false);
    } else {
      WriteValue(form, v);
    }
  }

  // The stream's data through every stage the toolkit decodes; as stored
  // when that fails or the stream alone is too large, so the outcome
  // depends on the stream's bytes and never on what was decoded before it.
  filter::Decoded Decode(const StreamRep& s) {
    const size_t bound = std::min(limits::kMaxDecodedStreamBytes, decode_left_);
    auto decoded = filter::DecodeStreamData(s.dict, s.data.view(), bound);
    if (decoded) {
      decode_left_ -= std::min(decode_left_, decoded->data.size());
      return std::move(*decoded);
    }
    if (bound < limits::kMaxDecodedStreamBytes &&
        decoded.error().Find<filter::OutputLimitExceeded>() != nullptr && !failed_) {
      failed_ = base::Error::Carrying("decoded stream data of the document exceeds " +
                                          std::to_string(limits::kMaxVerifyDecodedBytes) + " bytes",
                                      VerifyDecodeLimitExceeded{});
    }
    return AsStored(s);
  }

  void WriteInfo() {
    const Dict* info = doc_.Resolve(doc_.trailer().Get("Info")).AsDict();
    if (info == nullptr) {
      metadata_.Put('n');
      return;
    }
    TokenForm form{*this, metadata_, true};
    metadata_.Put('<');
    for (const DictEntry& e : *info) {
      if (e.name().starts_with(own_prefix_) || IsRewriteInfoKey(e.name())) continue;
      PutBytes(metadata_, '/', e.name());
      WriteValue(form, doc_.Resolve(e.value));
    }
    metadata_.Put('>');
  }

  Document& doc_;
  std::string_view own_prefix_;
  InputDrain document_drain_;
  InputDrain metadata_drain_;
  TextOut document_;
  TextOut metadata_;
  const WalkCheck& check_;
  std::optional<uint32_t> info_;
  std::optional<uint32_t> encrypt_;
  // Walk numbers by object: dense_ for generation 0 below dense_limit_ (0
  // for not yet met), sparse_ for the rest.
  size_t dense_limit_ = 0;
  std::vector<uint32_t> dense_;
  std::unordered_map<uint64_t, uint32_t> sparse_;
  std::vector<Ref> queue_;  // by ordinal - 1
  std::vector<std::string> metadata_streams_;
  size_t decode_left_ = limits::kMaxVerifyDecodedBytes;
  std::optional<base::Error> failed_;
};

void TokenForm::Dictionary(const Dict& dict) { walk.Entries(*this, dict, false, false); }
void TokenForm::Reference(Ref r) { walk.Reference(*this, r); }
void TokenForm::Stream(const StreamRep& s) { walk.Stream(*this, s); }

// The running SHA-256. The walk hands its text on in large blocks.
class Sha256Input final : public DigestInput {
 public:
  void Add(std::string_view bytes) override { digest_.Take(bytes); }
  std::string FinalHex() { return digest_.FinalHex(); }

 private:
  Sha256Drain digest_;
};

}  // namespace

base::Status WriteVerifyDigestInputs(Document& doc, std::string_view own_key_prefix,
                                     DigestInput& document, DigestInput& metadata,
                                     const WalkCheck& check) {
  return Walk(doc, own_key_prefix, document, metadata, check).Run();
}

base::Result<VerifyDigests> ComputeVerifyDigests(Document& doc, std::string_view own_key_prefix,
                                                 const WalkCheck& check) {
  Sha256Input document;
  Sha256Input metadata;
  if (auto st = WriteVerifyDigestInputs(doc, own_key_prefix, document, metadata, check); !st) {
    return base::Fail(st.error());
  }
  return VerifyDigests{document.FinalHex(), metadata.FinalHex()};
}

}  // namespace brisven::pdfcore
