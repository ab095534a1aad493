#include "engine/pdfcore/write/object_encryptor.h"

#include <algorithm>

#include "engine/pdfcore/syntax/strings.h"

namespace brisven::pdfcore::write {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

std::string HexDigits(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kUpperHex[c >> 4]);
    out.push_back(kUpperHex[c & 15]);
  }
  return out;
}

}  // namespace

base::Status ObjectEncryptor::CheckObject(Ref ref) {
  // The handler mixes the low 16 bits of the generation into the key; a
  // larger generation is not a valid object and could not be opened again.
  if (ref.gen > 0xFFFF) {
    return base::Fail("object " + std::to_string(ref.num) + " has generation " +
                      std::to_string(ref.gen) + ", too large to encrypt");
  }
  return {};
}

bool ObjectEncryptor::HoldsString(const Object& value) {
  return AnyWithin(value, [](const Object& v) {
    return v.kind() == Kind::String || v.kind() == Kind::HexString;
  });
}

base::Result<std::optional<Object>> ObjectEncryptor::EncryptStrings(Ref ref,
                                                                    const Object& value) const {
  if (auto st = CheckObject(ref); !st) return base::Fail(st.error());
  if (!HoldsString(value)) return std::nullopt;
  const auto gen = static_cast<uint16_t>(ref.gen);
  // Signature values stay in the clear: signing tools write them
  // unencrypted and every verifier reads them that way. Only the
  // dictionaries found as signatures qualify; a stray /ByteRange or
  // /Type /Sig on anything else exempts nothing.
  const auto found = signatures_.find(ref);
  const std::vector<std::vector<std::string>>* clear =
      found == signatures_.end() ? nullptr : &found->second;
  std::vector<std::string_view> path;  // entries from the value, while `clear` may still match
  auto is_clear = [&] {
    for (const auto& p : *clear) {
      if (std::equal(p.begin(), p.end(), path.begin(), path.end())) return true;
    }
    return false;
  };
  // Values nest at most the parser's nesting limit deep (the parser refuses
  // deeper ones), so the recursion is bounded by what a document can hold.
  auto walk = [&](auto& self, const Object& v, bool on_path) -> Object {
    switch (v.kind()) {
      case Kind::String:
        return Object::String(syntax::EscapeLiteral(
            handler_.EncryptString(ref.num, gen, syntax::UnescapeLiteral(v.bytes()), random_)));
      case Kind::HexString:
        return Object::HexString(HexDigits(
            handler_.EncryptString(ref.num, gen, syntax::DecodeHexDigits(v.bytes()), random_)));
      case Kind::Array: {
        Array items;
        items.reserve(v.AsArray()->size());
        for (const Object& item : *v.AsArray()) items.push_back(self(self, item, false));
        return Object::MakeArray(std::move(items));
      }
      case Kind::Dictionary:
      case Kind::Stream:
      case Kind::ObjectStream:
      case Kind::XRefStream: {
        Dict d;
        const bool signature = on_path && v.kind() == Kind::Dictionary && is_clear();
        for (const DictEntry& e : *v.DictOf()) {
          if (signature && e.name() == "Contents") {
            d.Set(e.name(), e.value);
          } else if (on_path && e.value.kind() == Kind::Dictionary) {
            path.push_back(e.name());
            d.Set(e.name(), self(self, e.value, true));
            path.pop_back();
          } else {
            d.Set(e.name(), self(self, e.value, false));
          }
        }
        if (v.kind() == Kind::Dictionary) return Object::MakeDict(std::move(d));
        return Object::Stream(std::move(d), v.AsStream()->data);
      }
      default:
        return v;
    }
  };
  return walk(walk, value, clear != nullptr);
}

bool ObjectEncryptor::EncryptsStreamData(const Dict& stream_dict) const {
  if (!handler_.params().encrypt_metadata && stream_dict.Get("Type").IsName("Metadata")) {
    return false;
  }
  // A stream whose first filter is /Crypt names its own crypt filter; the
  // identity filter (also the default when it names none) means its data
  // is stored as it is.
  const Object& filter = stream_dict.Get("Filter");
  const Object* first = &filter;
  if (const Array* chain = filter.AsArray()) first = chain->empty() ? nullptr : &chain->front();
  if (first == nullptr || !first->IsName("Crypt")) return true;
  const Object& parms = stream_dict.Get("DecodeParms");
  const Object* p = &parms;
  if (const Array* list = parms.AsArray()) p = list->empty() ? nullptr : &list->front();
  const Dict* pd = p != nullptr ? p->AsDict() : nullptr;
  return pd != nullptr && pd->Get("Name").kind() == Kind::Name &&
         !pd->Get("Name").IsName("Identity");
}

base::Result<DataEncryption> ObjectEncryptor::StartStreamData(Ref ref) const {
  if (auto st = CheckObject(ref); !st) return base::Fail(st.error());
  return handler_.StartStreamEncryption(ref.num, static_cast<uint16_t>(ref.gen), random_);
}

}  // namespace brisven::pdfcore::write
