#include "engine/pdfcore/ops/verify_digest.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/base/crypto.h"
#include "engine/base/interrupt.h"
#include "engine/pdfcore/filter/decode.h"
#include "engine/pdfcore/filter/flate.h"
#include "engine/pdfcore/limits.h"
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

void AddNumber(DigestInput& in, char tag, int64_t v) {
  char buf[24];
  buf[0] = tag;
  auto r = std::to_chars(buf + 1, buf + sizeof buf - 1, v);
  *r.ptr++ = ';';
  in.Add(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void AddReal(DigestInput& in, double v) {
  // Room for any double in fixed notation with six decimals.
  char buf[400];
  buf[0] = 'd';
  auto r = std::to_chars(buf + 1, buf + sizeof buf - 1, v, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) r.ptr = buf + 1;
  *r.ptr++ = ';';
  in.Add(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// A byte string as its length, a colon and the bytes: no escaping, no
// ambiguity.
void AddBytes(DigestInput& in, char tag, std::string_view bytes) {
  std::string head(1, tag);
  head += std::to_string(bytes.size());
  head += ':';
  in.Add(head);
  in.Add(bytes);
}

bool HasMetadataType(const Object& v) {
  const Dict* d = v.DictOf();
  return d != nullptr && d->Get("Type").IsName("Metadata");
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

class Walk {
 public:
  Walk(Document& doc, std::string_view own_prefix, DigestInput& document, DigestInput& metadata,
       const WalkCheck& check)
      : doc_(doc),
        own_prefix_(own_prefix),
        document_(document),
        metadata_(metadata),
        check_(check) {
    info_ = doc.InfoObjectNumber();
    if (auto r = doc.trailer().Get("Encrypt").AsRef()) encrypt_ = r->num;
  }

  base::Status Run() {
    // The catalog is always an indirect object; ordinal 1.
    auto root = doc_.trailer().Get("Root").AsRef();
    if (!root || doc_.Get(*root).AsDict() == nullptr) return base::Fail("document has no catalog");
    Ordinal(*root);
    for (size_t i = 0; i < queue_.size() && !failed_; ++i) {
      // Every object of the document is decoded and hashed here.
      if (auto st = base::CheckInterrupted(); !st) return st;
      if (check_ && i % kWalkCheckEvery == 0) {
        if (auto st = check_(); !st) return st;
      }
      doc_.Visit(queue_[i], [&](const Object& v) { Body(static_cast<uint32_t>(i + 1), v); });
    }
    WriteInfo();
    for (const std::string& xmp : metadata_streams_) AddBytes(metadata_, 'X', xmp);
    if (failed_) return base::Fail(*failed_);
    return {};
  }

 private:
  uint32_t Ordinal(Ref r) {
    auto [it, fresh] = ordinals_.try_emplace(KeyOf(r), static_cast<uint32_t>(queue_.size() + 1));
    if (fresh) queue_.push_back(r);
    return it->second;
  }

  void Body(uint32_t ordinal, const Object& v) {
    AddNumber(document_, 'O', ordinal);
    if (HasMetadataType(v)) {
      document_.Add("M");
      if (const StreamRep* s = v.AsStream()) {
        // Only the decoded bytes count: the dictionary of a metadata
        // stream says how it is stored, which is not what it says.
        std::string data = Decode(*s).data;
        metadata_streams_.push_back(std::move(data));
      }
      return;
    }
    Value(document_, v, ordinal == 1);
  }

  void Value(DigestInput& in, const Object& v, bool catalog = false) {
    switch (v.kind()) {
      case Kind::Absent:
        in.Add("n");
        return;
      case Kind::Boolean:
        in.Add(*v.AsBool() ? "t" : "f");
        return;
      case Kind::Integer:
        AddNumber(in, 'i', *v.AsInteger());
        return;
      case Kind::Real:
        AddReal(in, *v.AsReal());
        return;
      case Kind::Name:
        AddBytes(in, '/', v.bytes());
        return;
      case Kind::String:
        AddBytes(in, '(', syntax::UnescapeLiteral(v.bytes()));
        return;
      case Kind::HexString:
        AddBytes(in, '(', syntax::StringBytes(v.bytes(), true));
        return;
      case Kind::Array:
        in.Add("[");
        for (const Object& item : *v.AsArray()) Value(in, item);
        in.Add("]");
        return;
      case Kind::Dictionary:
        Entries(in, *v.AsDict(), catalog, false);
        return;
      case Kind::Reference:
        Reference(in, *v.AsRef());
        return;
      case Kind::Stream:
      case Kind::ObjectStream:
      case Kind::XRefStream:
        Stream(in, *v.AsStream());
        return;
      case Kind::Compressed:
        AddBytes(in, 'c', v.bytes());
        return;
    }
  }

  void Entries(DigestInput& in, const Dict& dict, bool catalog, bool stream) {
    in.Add("<");
    for (const DictEntry& e : dict) {
      if (catalog && e.name() == "Extensions") continue;
      if (stream && IsStorageKey(e.name())) continue;
      AddBytes(in, '/', e.name());
      Value(in, e.value);
    }
    in.Add(">");
  }

  void Reference(DigestInput& in, Ref r) {
    if (&in == &metadata_) {
      // Information entries hold text; what they point at is not walked.
      in.Add("r");
    } else if (info_ && r.num == *info_) {
      in.Add("I");
    } else if (encrypt_ && r.num == *encrypt_) {
      in.Add("E");
    } else {
      AddNumber(in, 'R', Ordinal(r));
    }
  }

  void Stream(DigestInput& in, const StreamRep& s) {
    in.Add("S");
    Entries(in, s.dict, false, true);
    filter::Decoded d = Decode(s);
    if (!d.remaining.empty()) {
      in.Add("U[");
      for (const std::string& name : d.remaining) AddBytes(in, '/', name);
      in.Add("][");
      for (const Object& p : d.remaining_parms) Value(in, p);
      in.Add("]");
    }
    AddBytes(in, 'D', d.data);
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
      metadata_.Add("n");
      return;
    }
    metadata_.Add("<");
    for (const DictEntry& e : *info) {
      if (e.name().starts_with(own_prefix_) || IsRewriteInfoKey(e.name())) continue;
      AddBytes(metadata_, '/', e.name());
      Value(metadata_, doc_.Resolve(e.value));
    }
    metadata_.Add(">");
  }

  Document& doc_;
  std::string_view own_prefix_;
  DigestInput& document_;
  DigestInput& metadata_;
  const WalkCheck& check_;
  std::optional<uint32_t> info_;
  std::optional<uint32_t> encrypt_;
  std::unordered_map<uint64_t, uint32_t> ordinals_;
  std::vector<Ref> queue_;  // by ordinal - 1
  std::vector<std::string> metadata_streams_;
  size_t decode_left_ = limits::kMaxVerifyDecodedBytes;
  std::optional<base::Error> failed_;
};

// The running SHA-256, fed in large blocks: the walk produces many tiny
// pieces.
class Sha256Input final : public DigestInput {
 public:
  void Add(std::string_view bytes) override {
    if (buffer_.size() + bytes.size() > kBufferSize) {
      digest_.Update(buffer_);
      buffer_.clear();
      if (bytes.size() >= kBufferSize) {
        digest_.Update(bytes);
        return;
      }
    }
    buffer_.append(bytes);
  }

  std::string FinalHex() {
    digest_.Update(buffer_);
    buffer_.clear();
    return digest_.FinalHex();
  }

 private:
  static constexpr size_t kBufferSize = size_t{64} << 10;
  base::Sha256 digest_;
  std::string buffer_;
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
