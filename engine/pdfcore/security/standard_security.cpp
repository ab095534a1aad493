/*
 * Opens an encrypted document from its encryption dictionary and a password, then decrypts and
 * encrypts its strings and streams. Open checks the dictionary first, and the authentication code
 * relies on that when it slices /O, /U, /OE and /UE at fixed offsets. Authentication tries the
 * byte strings from PasswordCandidates and yields the file key and whether it was reached as
 * owner. Later calls combine that key with a method: RC4 and AESV2 derive a key per object, AESV3
 * uses the file key itself. Encryption in pieces runs through DataEncryption, with Update for the
 * data and then one Finish.
 */
#include "engine/pdfcore/security/standard_security.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "engine/base/crypto.h"
#include "engine/pdfcore/security/aes256_keys.h"
#include "engine/pdfcore/security/legacy_keys.h"
#include "engine/pdfcore/security/password.h"
#include "engine/pdfcore/unsupported.h"

namespace brisven::pdfcore {
namespace {

// The block size is also the length of the IV stored ahead of the cipher text.
constexpr size_t kAesBlock = 16;

std::string Num(int64_t v) { return std::to_string(v); }

base::Status RequireLength(std::string_view entry, const Bytes& value, size_t minimum) {
  if (value.size() >= minimum) return {};
  return base::Fail("invalid encryption dictionary: /" + std::string(entry) + " is " +
                    Num(static_cast<int64_t>(value.size())) + " bytes, expected at least " +
                    Num(static_cast<int64_t>(minimum)));
}

// The method a filter name stands for under this dictionary. Before /V 4
// there are no crypt filters: everything but an explicit Identity uses RC4.
base::Result<CryptMethod> ResolveFilter(const EncryptionParams& p, std::string_view name) {
  // An empty name counts as Identity too, and neither is looked up in /CF, so a dictionary need
  // not define them.
  if (name.empty() || name == "Identity") return CryptMethod::Identity;
  if (p.V < 4) return CryptMethod::RC4;
  auto it = p.crypt_filters.find(std::string(name));
  if (it == p.crypt_filters.end()) {
    return FailUnsupported("crypt filter /" + std::string(name) + " (not in /CF)");
  }
  const CryptMethod m = it->second.method;
  // /V 4 admits RC4 and AESV2, /V 5 only AESV3, because the file key's length has to suit the
  // cipher.
  const bool fits =
      m == CryptMethod::Identity ||
      (p.V == 4 ? (m == CryptMethod::RC4 || m == CryptMethod::AESV2) : m == CryptMethod::AESV3);
  if (!fits) {
    return FailUnsupported("crypt filter method in /" + std::string(name) + " for /V " + Num(p.V));
  }
  return m;
}

// The file-key lengths to try, in bytes. A /V 2 dictionary without /Length
// reads as 40 bits, but some writers leave it out for 128-bit keys, so that
// case also tries 16 bytes; the /U check tells the two apart.
base::Result<std::vector<size_t>> LegacyKeyLengths(const EncryptionParams& p) {
  // Revision 2 and /V 1 have a fixed 40-bit key, so /Length is not even looked at.
  if (p.R == 2 || p.V == 1) return std::vector<size_t>{5};
  if (p.V == 2) {
    if (p.length_bits % 8 != 0 || p.length_bits < 40 || p.length_bits > 128) {
      return FailUnsupported("key length " + Num(p.length_bits) + " bits");
    }
    const auto n = static_cast<size_t>(p.length_bits / 8);
    // The shorter length goes first, and a wrong one merely fails the /U comparison.
    if (n == 5) return std::vector<size_t>{5, 16};
    return std::vector<size_t>{n};
  }
  // /V 4: the crypt filters fix the key. AES-128 needs 16 bytes; an RC4
  // filter's /Length counts bytes as written by the standard handler, though
  // some writers put bits there.
  for (const std::string* name : {&p.stm_f, &p.str_f}) {
    // Both filters are searched for AES before RC4 is considered, so AES strings beside RC4
    // streams still give 16 bytes.
    auto it = p.crypt_filters.find(*name);
    if (it != p.crypt_filters.end() && it->second.method == CryptMethod::AESV2) {
      return std::vector<size_t>{16};
    }
  }
  for (const std::string* name : {&p.stm_f, &p.str_f}) {
    auto it = p.crypt_filters.find(*name);
    if (it == p.crypt_filters.end() || it->second.method != CryptMethod::RC4) continue;
    const int64_t len = it->second.length_bytes;
    // Zero stands for no stated length; the break skips the other filter as well and falls through
    // to 16 bytes.
    if (len == 0) break;
    if (len >= 5 && len <= 16) return std::vector<size_t>{static_cast<size_t>(len)};
    // The ranges 5..16 and 40..128 do not overlap, so the unit is clear from the value: 16 is
    // bytes, 128 is bits and also gives 16 bytes.
    if (len >= 40 && len <= 128 && len % 8 == 0) {
      return std::vector<size_t>{static_cast<size_t>(len / 8)};
    }
    return FailUnsupported("key length " + Num(len) + " in crypt filter /" + *name);
  }
  // Reached when no filter uses AES and none states an RC4 length, for example when both are
  // Identity.
  return std::vector<size_t>{16};
}

base::Status CheckDictionary(const EncryptionParams& p) {
  if (p.filter != "Standard") {
    return FailUnsupported("security handler /" + p.filter);
  }
  if (p.sub_filter) {
    return FailUnsupported("security handler sub-filter /" + *p.sub_filter);
  }
  if (p.R < 2 || p.R > 6) return FailUnsupported("security handler revision " + Num(p.R));
  // Revisions 5 and 6 go only with /V 5, and /V 4 only with revision 4; /V 1 and 2 are accepted
  // with revisions 2 to 4.
  const bool v_fits = p.R >= 5 ? p.V == 5 : (p.V == 1 || p.V == 2 || (p.V == 4 && p.R == 4));
  if (!v_fits) {
    return FailUnsupported("encryption version /V " + Num(p.V) + " with revision " + Num(p.R));
  }
  if (p.R >= 5) {
    // Some writers store longer /O and /U; only the leading bytes count.
    if (auto s = RequireLength("O", p.O, 48); !s) return s;
    // The 48 bytes are a 32-byte hash and two 8-byte salts. TryAes256 calls substr at offsets 32
    // and 40, which would throw on a shorter entry.
    if (auto s = RequireLength("U", p.U, 48); !s) return s;
    if (auto s = RequireLength("OE", p.OE, 32); !s) return s;
    if (auto s = RequireLength("UE", p.UE, 32); !s) return s;
  } else {
    if (auto s = RequireLength("O", p.O, 32); !s) return s;
    // Revisions 3 and 4 compare only the first 16 bytes of /U.
    if (auto s = RequireLength("U", p.U, p.R == 2 ? 32 : 16); !s) return s;
  }
  if (p.V >= 4) {
    // Resolving all three filters here reports an unsupported one before any password work,
    // including the /EFF filter that Open does not otherwise use.
    for (const std::string* name : {&p.stm_f, &p.str_f, &p.ef_f}) {
      if (auto m = ResolveFilter(p, *name); !m) return base::Fail(m.error());
    }
  }
  return {};
}

// The file key is the same for either password; the flag records which of the two opened the
// document.
struct Authenticated {
  Bytes key;
  bool owner = false;
};

// Derives a file key of n bytes from the password and recomputes /U with it. A match proves both
// the password and the key length, which is why callers can simply try several; nullopt means no
// match.
std::optional<Bytes> TryLegacyUser(const EncryptionParams& p, std::string_view first_id,
                                   std::string_view password, size_t n) {
  LegacyKeyInputs in{p.R, n, p.O, p.P, first_id, p.encrypt_metadata};
  Bytes key = LegacyFileKey(password, in);
  const Bytes u = LegacyUserEntry(key, first_id, p.R);
  const size_t compare = p.R == 2 ? 32 : 16;
  if (std::string_view(p.U).substr(0, compare) != std::string_view(u).substr(0, compare)) {
    return std::nullopt;
  }
  return key;
}

// Tries each candidate as owner password before trying it as user password, so one that fits both
// roles is reported as owner. The outer error is for a dictionary that cannot be handled, while an
// empty optional means that no candidate fitted.
base::Result<std::optional<Authenticated>> AuthenticateLegacy(const EncryptionParams& p,
                                                              std::string_view first_id,
                                                              std::string_view password) {
  auto lengths = LegacyKeyLengths(p);
  if (!lengths) return base::Fail(lengths.error());
  for (const std::string& candidate : PasswordCandidates(p.R, password)) {
    for (size_t n : *lengths) {
      for (auto rounds : {OwnerKeyRounds::WholeDigest, OwnerKeyRounds::FirstNBytes}) {
        // With a wrong owner password this yields meaningless bytes, and the /U check rejects
        // them. A right one yields the user password already padded to 32 bytes, which the padding
        // in LegacyFileKey leaves as it is.
        const Bytes user = LegacyUserPasswordFromOwner(candidate, p.O, p.R, n, rounds);
        if (auto key = TryLegacyUser(p, first_id, user, n)) return Authenticated{*key, true};
        // The two readings differ only for shorter keys of revision 3 and up.
        if (p.R == 2 || n == 16) break;
      }
    }
    for (size_t n : *lengths) {
      if (auto key = TryLegacyUser(p, first_id, candidate, n)) return Authenticated{*key, false};
    }
  }
  return std::nullopt;
}

// Checks one password against the 48 bytes of /O or /U (hash, validation
// salt, key salt) and on success unwraps the file key from /OE or /UE.
base::Result<std::optional<Bytes>> TryAes256(int64_t revision, std::string_view password,
                                             std::string_view entry, std::string_view wrapped,
                                             std::string_view udata) {
  auto check = Aes256PasswordHash(revision, password, entry.substr(32, 8), udata);
  if (!check) return base::Fail(check.error());
  // A mismatch is an empty result and not an error, so that the caller goes on to the next
  // candidate or role.
  if (*check != entry.substr(0, 32)) return std::nullopt;
  // The key salt gives a second hash, so the hash stored in the file is not the key that unwraps
  // /OE or /UE.
  auto wrap_key = Aes256PasswordHash(revision, password, entry.substr(40, 8), udata);
  if (!wrap_key) return base::Fail(wrap_key.error());
  // The zero IV and the missing padding mirror how Aes256Entry wraps the key: 32 bytes are exactly
  // two blocks.
  auto key =
      base::AesCbcDecrypt(*wrap_key, std::string(kAesBlock, '\0'), wrapped.substr(0, 32), false);
  if (!key) return base::Wrapf("unwrapping the file key", key.error());
  return std::optional<Bytes>(std::move(*key));
}

base::Result<std::optional<Authenticated>> AuthenticateAes256(const EncryptionParams& p,
                                                              std::string_view password) {
  // Owner hashes also take in the first 48 bytes of /U. A longer /U has to be cut here, or the
  // extra bytes would change the hash and no owner password would match.
  const std::string_view u48 = std::string_view(p.U).substr(0, 48);
  for (const std::string& candidate : PasswordCandidates(p.R, password)) {
    auto owner = TryAes256(p.R, candidate, p.O, p.OE, u48);
    if (!owner) return base::Fail(owner.error());
    if (*owner) return Authenticated{**owner, true};
    // User hashes take no extra data, hence the empty last argument.
    auto user = TryAes256(p.R, candidate, p.U, p.UE, {});
    if (!user) return base::Fail(user.error());
    if (*user) return Authenticated{**user, false};
  }
  return std::nullopt;
}

// AES data is a 16-byte IV and CBC cipher text with PKCS#7 padding. Files in
// the wild break this, and readers open them anyway, so decryption never
// fails on the data's shape: less than an IV decrypts to nothing, a trailing
// partial block is dropped, and padding that does not check out is left in
// place (some writers omit it).
base::Result<Bytes> AesDecryptLenient(std::string_view key, std::string_view data) {
  if (data.size() < kAesBlock) return Bytes();
  const std::string_view iv = data.substr(0, kAesBlock);
  std::string_view body = data.substr(kAesBlock);
  // For 53 bytes of data the body is 37 bytes, of which 32 are decrypted and 5 dropped.
  body = body.substr(0, body.size() - body.size() % kAesBlock);
  // An IV with no full block after it is empty data; returning here also keeps back() below off an
  // empty string.
  if (body.empty()) return Bytes();
  auto plain = base::AesCbcDecrypt(key, iv, body, false);
  if (!plain) return base::Fail(plain.error());
  // The last byte gives the padding's length: 04 is accepted only if the last four bytes are all
  // 04. A value of 0 or above 16 cannot be padding, and the upper bound also keeps the subtraction
  // below from wrapping, as there is at least one block.
  const auto pad = static_cast<unsigned char>(plain->back());
  if (pad >= 1 && pad <= kAesBlock) {
    bool ok = true;
    for (size_t i = plain->size() - pad; i < plain->size(); ++i) {
      ok = ok && static_cast<unsigned char>((*plain)[i]) == pad;
    }
    if (ok) plain->resize(plain->size() - pad);
  }
  return plain;
}

}  // namespace

// Builds a handler only after the dictionary is accepted and the password verified; the handler
// keeps its own copy of the parameters, which MethodOf consults later.
base::Result<SecurityHandler> SecurityHandler::Open(const EncryptionParams& params,
                                                    std::string_view first_id,
                                                    std::string_view password) {
  if (auto s = CheckDictionary(params); !s) return base::Fail(s.error());
  auto found = params.R >= 5 ? AuthenticateAes256(params, password)
                             : AuthenticateLegacy(params, first_id, password);
  if (!found) return base::Fail(found.error());
  // Two layers are unpacked here: an error above means the check could not be carried out, an
  // empty optional means it was and the password failed.
  if (!*found) return base::Fail("invalid password");
  SecurityHandler h;
  h.params_ = params;
  h.key_ = std::move((*found)->key);
  h.owner_ = (*found)->owner;
  // Filter names have no meaning before /V 4. Passing them to ResolveFilter would turn an empty
  // name into Identity and leave the data undecrypted.
  if (params.V < 4) {
    h.string_method_ = h.stream_method_ = CryptMethod::RC4;
    return h;
  }
  auto str = ResolveFilter(params, params.str_f);
  auto stm = ResolveFilter(params, params.stm_f);
  if (!str) return base::Fail(str.error());
  if (!stm) return base::Fail(stm.error());
  h.string_method_ = *str;
  h.stream_method_ = *stm;
  return h;
}

base::Result<CryptMethod> SecurityHandler::MethodOf(std::string_view filter_name) const {
  return ResolveFilter(params_, filter_name);
}

base::Result<Bytes> SecurityHandler::Decrypt(CryptMethod method, uint32_t num, uint16_t gen,
                                             std::string_view data) const {
  switch (method) {
    case CryptMethod::Identity:
      return Bytes(data);
    case CryptMethod::RC4:
      return base::Rc4(ObjectKey(key_, num, gen, false), data);
    case CryptMethod::AESV2:
      return AesDecryptLenient(ObjectKey(key_, num, gen, true), data);
    // AESV3 mixes in no object number, so num and gen have no effect here.
    case CryptMethod::AESV3:
      return AesDecryptLenient(key_, data);
  }
  return FailUnsupported("crypt method");
}

uint64_t DataEncryption::EncryptedSize(uint64_t plain) const {
  switch (method_) {
    case CryptMethod::Identity:
    case CryptMethod::RC4:
      return plain;
    case CryptMethod::AESV2:
    case CryptMethod::AESV3:
      // The IV adds 16 bytes on top of the cipher text, matching what TakeIv puts in front of the
      // first output.
      return kAesBlock + base::AesCbcEncryptor::CipherSize(plain);
  }
  return plain;
}

// Hands out the IV exactly once: the first call for AES writes 16 bytes and clears it, later calls
// write nothing and return 0. The return value is the offset at which cipher text may start.
size_t DataEncryption::TakeIv(char* out) {
  const size_t n = iv_.size();
  if (n > 0) std::memcpy(out, iv_.data(), n);
  iv_.clear();
  return n;
}

// Returns the number of bytes written to `out`, which for AES need not equal the piece's size: the
// first call also writes the IV, even for an empty piece. The caller must advance by the returned
// count and leave room for the IV.
base::Result<size_t> DataEncryption::Update(std::string_view piece, char* out) {
  switch (method_) {
    case CryptMethod::Identity:
      // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
      if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
      return piece.size();
    case CryptMethod::RC4:
      rc4_->Apply(piece, out);
      return piece.size();
    case CryptMethod::AESV2:
    case CryptMethod::AESV3: {
      const size_t iv = TakeIv(out);
      auto n = aes_->Update(piece, out + iv);
      if (!n) return base::Fail(n.error());
      return iv + *n;
    }
  }
  return FailUnsupported("crypt method");
}

base::Result<size_t> DataEncryption::Finish(char* out) {
  // Identity and RC4 write everything in Update, so nothing remains for them.
  if (!aes_) return size_t{0};
  // Covers a stream without a single Update call, which still needs its IV in the output.
  const size_t iv = TakeIv(out);
  auto n = aes_->Finish(out + iv);
  if (!n) return base::Fail(n.error());
  return iv + *n;
}

// Sets up exactly the state that Update relies on: rc4_ for RC4, aes_ and iv_ for the AES methods,
// neither for Identity. The key is fixed for the one object (num, gen), so each object needs its
// own call.
base::Result<DataEncryption> SecurityHandler::StartEncryption(CryptMethod method, uint32_t num,
                                                              uint16_t gen,
                                                              base::RandomSource& random) const {
  DataEncryption e;
  e.method_ = method;
  if (method == CryptMethod::RC4) e.rc4_.emplace(ObjectKey(key_, num, gen, false));
  if (method == CryptMethod::AESV2 || method == CryptMethod::AESV3) {
    const Bytes key = method == CryptMethod::AESV2 ? ObjectKey(key_, num, gen, true) : key_;
    e.iv_.assign(kAesBlock, '\0');
    // A fresh random IV per call makes equal texts encrypt differently under the same key. The
    // encryptor gets it here, before TakeIv clears it.
    random.Fill(std::span(reinterpret_cast<uint8_t*>(e.iv_.data()), e.iv_.size()));
    auto aes = base::AesCbcEncryptor::Start(key, e.iv_);
    if (!aes) return base::Fail(aes.error());
    e.aes_.emplace(std::move(*aes));
  }
  return e;
}

// One-shot form of StartEncryption, Update and Finish. It returns plain Bytes with no error, so
// each failure has to end in abort.
Bytes SecurityHandler::Encrypt(CryptMethod method, uint32_t num, uint16_t gen,
                               std::string_view data, base::RandomSource& random) const {
  auto e = StartEncryption(method, num, gen, random);
  // Key and IV sizes are fixed by construction, so only an allocation
  // failure inside libcrypto fails here; like a failed operator new it ends
  // the process rather than let clear text through.
  if (!e) std::abort();
  Bytes out;
  bool ok = true;
  // The buffer is sized for the largest result, so kSlack has to cover the IV and the padding. The
  // lambda's return value becomes the final length, which leaves `ok` as the only way to report a
  // failure out of it.
  out.resize_and_overwrite(data.size() + DataEncryption::kSlack, [&](char* p, size_t) {
    auto n = e->Update(data, p);
    // If Update failed, its error is carried over and Finish is not called.
    auto last = n ? e->Finish(p + *n) : n;
    ok = n && last;
    return ok ? *n + *last : 0;
  });
  if (!ok) std::abort();
  return out;
}

base::Result<Bytes> SecurityHandler::DecryptString(uint32_t num, uint16_t gen,
                                                   std::string_view data) const {
  return Decrypt(string_method_, num, gen, data);
}

// A filter named by the stream itself replaces the document's default for this call only. Naming
// Identity returns the data as stored, and an unknown name under /V 4 or 5 is an error, not a
// fallback to the default.
base::Result<Bytes> SecurityHandler::DecryptStream(
    uint32_t num, uint16_t gen, std::string_view data,
    const std::optional<std::string>& crypt_filter) const {
  CryptMethod method = stream_method_;
  if (crypt_filter) {
    auto m = MethodOf(*crypt_filter);
    if (!m) return base::Fail(m.error());
    method = *m;
  }
  return Decrypt(method, num, gen, data);
}

Bytes SecurityHandler::EncryptString(uint32_t num, uint16_t gen, std::string_view data,
                                     base::RandomSource& random) const {
  return Encrypt(string_method_, num, gen, data, random);
}

// There is no filter argument here, so the output is readable through DecryptStream only when no
// differing filter is named for the stream.
Bytes SecurityHandler::EncryptStream(uint32_t num, uint16_t gen, std::string_view data,
                                     base::RandomSource& random) const {
  return Encrypt(stream_method_, num, gen, data, random);
}

// For streams written in pieces: EncryptedSize tells the final length beforehand, and the output
// is complete only after Finish.
base::Result<DataEncryption> SecurityHandler::StartStreamEncryption(
    uint32_t num, uint16_t gen, base::RandomSource& random) const {
  return StartEncryption(stream_method_, num, gen, random);
}

}  // namespace brisven::pdfcore
