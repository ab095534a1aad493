/*
 * Turns a security handler's parameters into the dictionary a reader needs to work out the key
 * again. Names and numbers go in as they are, while the binary password entries are escaped into
 * literal strings. Optional entries are left out when empty, and crypt filters are written only
 * from /V 4 on.
 */
#include "engine/pdfcore/write/encryption_dict.h"

#include "engine/pdfcore/syntax/strings.h"

namespace brisven::pdfcore::write {
namespace {

// The value of a crypt filter's /CFM; Identity, like a value outside the enum, ends up as None.
const char* MethodName(CryptMethod m) {
  switch (m) {
    case CryptMethod::RC4:
      return "V2";
    case CryptMethod::AESV2:
      return "AESV2";
    case CryptMethod::AESV3:
      return "AESV3";
    case CryptMethod::Identity:
      break;
  }
  return "None";
}

// Password entries are binary; a literal string keeps them compact and the
// escaping keeps every byte exact.
Object BinaryString(std::string_view bytes) { return Object::String(syntax::EscapeLiteral(bytes)); }

}  // namespace

Dict EncryptionDictionary(const EncryptionParams& params) {
  Dict d;
  d.Set("Filter", Object::Name(params.filter));
  if (params.sub_filter) d.Set("SubFilter", Object::Name(*params.sub_filter));
  d.Set("V", Object::Integer(params.V));
  d.Set("R", Object::Integer(params.R));
  d.Set("Length", Object::Integer(params.length_bits));
  d.Set("P", Object::Integer(params.P));
  d.Set("O", BinaryString(params.O));
  d.Set("U", BinaryString(params.U));
  if (!params.OE.empty()) d.Set("OE", BinaryString(params.OE));
  if (!params.UE.empty()) d.Set("UE", BinaryString(params.UE));
  if (!params.Perms.empty()) d.Set("Perms", BinaryString(params.Perms));
  if (params.V >= 4) {
    Dict filters;
    for (const auto& [name, info] : params.crypt_filters) {
      Dict f;
      f.Set("AuthEvent", Object::Name(info.auth_event));
      f.Set("CFM", Object::Name(MethodName(info.method)));
      // Counted in bytes, unlike the top-level /Length in bits: a 128-bit key gives 16 here and
      // 128 there.
      f.Set("Length", Object::Integer(info.length_bytes));
      filters.Set(name, Object::MakeDict(std::move(f)));
    }
    d.Set("CF", Object::MakeDict(std::move(filters)));
    d.Set("StmF", Object::Name(params.stm_f));
    d.Set("StrF", Object::Name(params.str_f));
    // Without /EFF, readers use the /StmF filter for embedded files.
    if (!params.ef_f.empty()) d.Set("EFF", Object::Name(params.ef_f));
  }
  if (!params.encrypt_metadata) d.Set("EncryptMetadata", Object::Boolean(false));
  return d;
}

}  // namespace brisven::pdfcore::write
