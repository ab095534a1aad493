// A fresh encryption dictionary for writing: revision 4 (RC4 or AES-128) or
// the AES-256 revisions 5 (PDF 1.x) and 6 (PDF 2.0), always with one crypt
// filter /StdCF for strings and streams and metadata encrypted.
#include <cstdint>
#include <span>

#include "engine/base/crypto.h"
#include "engine/pdfcore/security/aes256_keys.h"
#include "engine/pdfcore/security/legacy_keys.h"
#include "engine/pdfcore/security/password.h"
#include "engine/pdfcore/security/standard_security.h"
#include "engine/pdfcore/unsupported.h"

namespace brisven::pdfcore {
namespace {

constexpr const char* kFilterName = "StdCF";

Bytes RandomBytes(base::RandomSource& random, size_t n) {
  Bytes out(n, '\0');
  random.Fill(std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()));
  return out;
}

base::Status FillRevision4(EncryptionParams& p, Bytes& key, const NewEncryptionRequest& request,
                           std::string_view first_id, base::RandomSource& random) {
  auto user = PrepareLegacyPassword(request.user_password, "user");
  if (!user) return base::Fail(user.error());
  auto owner = PrepareLegacyPassword(request.owner_password, "owner");
  if (!owner) return base::Fail(owner.error());
  constexpr size_t kKeyBytes = 16;
  p.V = 4;
  p.R = 4;
  p.length_bits = 128;
  p.O = LegacyOwnerEntry(*owner, *user, p.R, kKeyBytes);
  key = LegacyFileKey(*user, LegacyKeyInputs{p.R, kKeyBytes, p.O, p.P, first_id, true});
  // Only the first 16 bytes of /U are checked; the rest is arbitrary filler.
  p.U = LegacyUserEntry(key, first_id, p.R) + RandomBytes(random, 16);
  return {};
}

// /U and /UE, or /O and /OE: the password hash with a validation salt and a
// key salt, and the file key wrapped under the hash with the key salt.
base::Status Aes256Entry(int64_t revision, std::string_view password, std::string_view udata,
                         const Bytes& key, base::RandomSource& random, Bytes& entry,
                         Bytes& wrapped) {
  const Bytes salts = RandomBytes(random, 16);
  auto check = Aes256PasswordHash(revision, password, salts.substr(0, 8), udata);
  if (!check) return base::Fail(check.error());
  auto wrap_key = Aes256PasswordHash(revision, password, salts.substr(8, 8), udata);
  if (!wrap_key) return base::Fail(wrap_key.error());
  auto sealed = base::AesCbcEncrypt(*wrap_key, Bytes(16, '\0'), key, false);
  if (!sealed) return base::Wrapf("wrapping the file key", sealed.error());
  entry = *check + salts;
  wrapped = std::move(*sealed);
  return {};
}

base::Status FillAes256(EncryptionParams& p, Bytes& key, const NewEncryptionRequest& request,
                        base::RandomSource& random) {
  auto user = PrepareAes256Password(request.user_password, "user");
  if (!user) return base::Fail(user.error());
  auto owner = PrepareAes256Password(request.owner_password, "owner");
  if (!owner) return base::Fail(owner.error());
  p.V = 5;
  p.R = request.revision6 ? 6 : 5;
  p.length_bits = 256;
  key = RandomBytes(random, 32);
  if (auto s = Aes256Entry(p.R, *user, {}, key, random, p.U, p.UE); !s) return s;
  if (auto s = Aes256Entry(p.R, *owner, p.U, key, random, p.O, p.OE); !s) return s;
  // /Perms: P in little-endian order widened with ones, "T" for encrypted
  // metadata, "adb", then four random bytes, as one AES-256 block.
  Bytes perms;
  const auto p32 = static_cast<uint32_t>(p.P);
  for (int i = 0; i < 4; ++i) perms.push_back(static_cast<char>((p32 >> (8 * i)) & 0xFF));
  perms.append(4, '\xFF');
  perms += "Tadb";
  perms += RandomBytes(random, 4);
  auto sealed = base::AesEcbEncrypt(key, perms);
  if (!sealed) return base::Wrapf("sealing /Perms", sealed.error());
  p.Perms = std::move(*sealed);
  return {};
}

}  // namespace

base::Result<SecurityHandler> SecurityHandler::Create(const NewEncryptionRequest& request,
                                                      std::string_view first_id,
                                                      base::RandomSource& random) {
  EncryptionParams p;
  p.P = request.permissions;
  p.encrypt_metadata = true;
  p.stm_f = p.str_f = kFilterName;
  Bytes key;
  base::Status filled;
  switch (request.method) {
    case CryptMethod::RC4:
    case CryptMethod::AESV2:
      filled = FillRevision4(p, key, request, first_id, random);
      break;
    case CryptMethod::AESV3:
      filled = FillAes256(p, key, request, random);
      break;
    case CryptMethod::Identity:
      return FailUnsupported("cipher for a new encryption dictionary: none");
  }
  if (!filled) return base::Fail(filled.error());
  p.crypt_filters[kFilterName] =
      CryptFilterInfo{request.method, static_cast<int64_t>(key.size()), "DocOpen"};
  SecurityHandler h;
  h.params_ = std::move(p);
  h.key_ = std::move(key);
  h.owner_ = true;
  h.string_method_ = h.stream_method_ = request.method;
  return h;
}

}  // namespace brisven::pdfcore
