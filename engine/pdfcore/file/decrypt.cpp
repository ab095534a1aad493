/*
 * Turns an /Encrypt dictionary into handler parameters, and uses a ready handler to decrypt values
 * in place. Reading goes through the caller's resolver, so entries may be references, and stops at
 * the first required entry that is missing. Decryption first walks the strings of a value, then
 * handles the stream data if there is any. It changes only the encryption layer: stream filters
 * are not run here.
 */
#include "engine/pdfcore/file/decrypt.h"

#include <optional>
#include <string>

#include "engine/base/text.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/unsupported.h"

namespace brisven::pdfcore {
namespace {

base::Error Invalid(std::string_view what) {
  return base::Error("invalid encryption dictionary: " + std::string(what));
}

// The result is empty only for a value that is not a string, so an empty string such as /O ()
// still counts as present.
std::optional<Bytes> StringValue(const Object& v) {
  if (v.kind() == Kind::String) return syntax::UnescapeLiteral(v.bytes());
  if (v.kind() == Kind::HexString) return syntax::DecodeHexDigits(v.bytes());
  return std::nullopt;
}

base::Result<CryptMethod> MethodNamed(std::string_view cfm) {
  if (cfm == "None" || cfm == "Identity") return CryptMethod::Identity;
  if (cfm == "V2") return CryptMethod::RC4;
  if (cfm == "AESV2") return CryptMethod::AESV2;
  if (cfm == "AESV3") return CryptMethod::AESV3;
  return FailUnsupported("crypt filter method /" + std::string(cfm));
}

uint16_t Gen16(uint32_t gen) { return static_cast<uint16_t>(gen); }

// Nested strings are decrypted with the number and generation of the enclosing object, which is
// why ref passes down unchanged. References are not followed: what they point to is an object with
// its own number.
void DecryptStrings(const SecurityHandler& h, Ref ref, Object& v) {
  switch (v.kind()) {
    case Kind::String: {
      auto plain = h.DecryptString(ref.num, Gen16(ref.gen), syntax::UnescapeLiteral(v.bytes()));
      if (plain) v = Object::String(syntax::EscapeLiteral(*plain));
      // The decrypted bytes may hold parentheses or backslashes, so they are escaped again to stay
      // a valid literal.
      return;
    }
    case Kind::HexString: {
      auto plain = h.DecryptString(ref.num, Gen16(ref.gen), syntax::DecodeHexDigits(v.bytes()));
      if (plain) v = Object::HexString(base::HexLower(*plain));
      return;
    }
    case Kind::Array:
      for (Object& item : *v.AsArray()) DecryptStrings(h, ref, item);
      return;
    case Kind::Dictionary:
    case Kind::Stream:
    case Kind::ObjectStream:
    case Kind::XRefStream: {
      v.DictOf()->ForEachValue([&](Object& item) { DecryptStrings(h, ref, item); });
      return;
    }
    default:
      return;
  }
}

// The crypt filter a stream names for itself, if its first filter is
// /Crypt: its /Name, /Identity when it has none.
std::optional<std::string> OwnCryptFilter(const Dict& d) {
  const Object& filter = d.Get("Filter");
  const Object* first = &filter;
  // Only the first filter counts; an empty array means the stream names no crypt filter.
  if (const Array* list = filter.AsArray()) first = list->empty() ? nullptr : &list->front();
  if (first == nullptr || !first->IsName("Crypt")) return std::nullopt;
  const Object& parms = d.Get("DecodeParms");
  const Object* p = &parms;
  // Parameters pair with filters by position, so the first entry belongs to the /Crypt filter
  // found above. A null or missing entry leads to the Identity default.
  if (const Array* list = parms.AsArray()) p = list->empty() ? nullptr : &list->front();
  const Dict* pd = p ? p->AsDict() : nullptr;
  if (pd && pd->Get("Name").kind() == Kind::Name) return std::string(pd->Get("Name").bytes());
  return std::string("Identity");
}

}  // namespace

base::Result<EncryptionParams> ReadEncryptionParams(const Dict& enc, const ValueResolver& resolve) {
  auto get = [&](std::string_view key) -> const Object& { return resolve(enc.Get(key)); };
  EncryptionParams p;
  const Object& filter = get("Filter");
  if (filter.kind() != Kind::Name) return base::Fail(Invalid("/Filter is missing"));
  p.filter = std::string(filter.bytes());
  if (const Object& sub = get("SubFilter"); sub.kind() == Kind::Name) {
    p.sub_filter = std::string(sub.bytes());
  }
  p.V = get("V").AsInteger().value_or(0);
  auto r = get("R").AsInteger();
  if (!r) return base::Fail(Invalid("/R is missing"));
  p.R = *r;
  p.length_bits = get("Length").AsInteger().value_or(40);
  struct Field {
    const char* key;
    Bytes* out;
    bool required;
  };
  // Required fields are checked in this order, so /O is reported before /U when both are missing.
  // An absent optional field is left as it was.
  for (auto [key, out, required] :
       {Field{"O", &p.O, true}, Field{"U", &p.U, true}, Field{"OE", &p.OE, false},
        Field{"UE", &p.UE, false}, Field{"Perms", &p.Perms, false}}) {
    auto bytes = StringValue(get(key));
    if (!bytes) {
      if (required) return base::Fail(Invalid("/" + std::string(key) + " is missing"));
      continue;
    }
    *out = std::move(*bytes);
  }
  // For example, 4294967292 is above INT32_MAX, so 2^32 is subtracted and -4 results. A value
  // already negative is kept.
  auto perms = get("P").AsInteger();
  if (!perms) return base::Fail(Invalid("/P is missing"));
  // Some writers store the 32 permission bits unsigned.
  p.P =
      (*perms > INT32_MAX && *perms <= int64_t{UINT32_MAX}) ? *perms - (int64_t{1} << 32) : *perms;
  if (auto em = get("EncryptMetadata").AsBool()) p.encrypt_metadata = *em;
  if (const Dict* cf = get("CF").AsDict()) {
    for (const DictEntry& e : *cf) {
      const Dict* f = resolve(e.value).AsDict();
      if (f == nullptr) continue;
      CryptFilterInfo info;
      if (const Object& cfm = resolve(f->Get("CFM")); cfm.kind() == Kind::Name) {
        auto m = MethodNamed(cfm.bytes());
        // An unknown method fails the whole read, even when neither /StmF nor /StrF names this
        // filter.
        if (!m) return base::Fail(m.error());
        info.method = *m;
      }
      info.length_bytes = resolve(f->Get("Length")).AsInteger().value_or(0);
      if (const Object& ev = resolve(f->Get("AuthEvent")); ev.kind() == Kind::Name) {
        info.auth_event = std::string(ev.bytes());
      }
      p.crypt_filters[std::string(e.name())] = info;
    }
  }
  if (const Object& v = get("StmF"); v.kind() == Kind::Name) p.stm_f = std::string(v.bytes());
  if (const Object& v = get("StrF"); v.kind() == Kind::Name) p.str_f = std::string(v.bytes());
  if (const Object& v = get("EFF"); v.kind() == Kind::Name) p.ef_f = std::string(v.bytes());
  return p;
}

void DecryptValue(const SecurityHandler& h, Ref ref, Object& value) {
  // Runs before the exemptions below, which therefore cover only the stream's data and not the
  // strings in its dictionary.
  DecryptStrings(h, ref, value);
  StreamRep* s = value.AsStream();
  if (s == nullptr) return;
  if (!h.params().encrypt_metadata && s->dict.Get("Type").IsName("Metadata")) return;
  std::optional<std::string> own = OwnCryptFilter(s->dict);
  const std::string& effective = own ? *own : h.params().stm_f;
  // Crypt filters exist only from V 4 on. Below that stm_f may still hold its default, Identity,
  // and without the version test such streams would be left encrypted.
  if (h.params().V >= 4 && effective == "Identity") return;
  auto plain = h.DecryptStream(ref.num, Gen16(ref.gen), s->data.view(), own);
  if (!plain) return;
  // The size must be read before the next line moves the bytes away. On a failed decryption
  // neither the length nor the data is touched.
  s->dict.Set("Length", Object::Integer(static_cast<int64_t>(plain->size())));
  s->data = SharedBytes::Own(std::move(*plain));
}

}  // namespace brisven::pdfcore
