/*
 * Provides digests, AES and RC4 as one-shot calls and as streaming classes. The one-shot digests
 * share one helper, and the one-shot AES calls share AesRun, which checks key, IV and data lengths
 * before it sets up a cipher. The streaming classes carry state from call to call, in an OpenSSL
 * context owned by an Impl or in RC4's table and indices, so pieces must be fed in order. An
 * encryptor is made by Start, fed through Update and closed by a single Finish.
 */
#include "engine/base/crypto.h"

#include <openssl/evp.h>

#include <algorithm>

#include "engine/base/text.h"

namespace brisven::base {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
}
// Defaulted here because unique_ptr can delete Impl only where its definition is complete.
Sha256::~Sha256() = default;

void Sha256::Update(std::string_view data) {
  EVP_DigestUpdate(impl_->ctx, data.data(), data.size());
}

// Ends the context: OpenSSL takes no more data after finalising, so call this or FinalHex once,
// last.
std::array<uint8_t, 32> Sha256::Final() {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, out.data(), &len);
  return out;
}

std::string Sha256::FinalHex() {
  auto d = Final();
  return HexLower(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// Finalises a duplicate of the running state, leaving this object's own context open for more
// data.
std::string Sha256::HexSoFar() const {
  Sha256 copy;
  EVP_MD_CTX_copy_ex(copy.impl_->ctx, impl_->ctx);
  return copy.FinalHex();
}

namespace {

// The buffer fits the largest digest; len trims the result, to 16 bytes for MD5 or 32 for SHA-256.
Bytes Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  return Bytes(reinterpret_cast<const char*>(out), len);
}

// The key's length alone picks the variant. Any other length, 24 bytes included, gives null, which
// callers turn into an error.
const EVP_CIPHER* AesCipher(size_t key_size, bool cbc) {
  if (key_size == 16) return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
  if (key_size == 32) return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
  return nullptr;
}

Result<Bytes> AesRun(std::string_view key, std::string_view iv, std::string_view data, bool pad,
                     bool cbc, bool encrypt) {
  const EVP_CIPHER* cipher = AesCipher(key.size(), cbc);
  if (cipher == nullptr) return Fail("AES key must be 16 or 32 bytes");
  if (cbc && iv.size() != 16) return Fail("AES IV must be 16 bytes");
  // Only padded encryption can take a partial block: 20 bytes are then accepted, but refused for
  // decryption or without padding.
  if ((!pad || !encrypt) && data.size() % 16 != 0) {
    return Fail("AES data is not a multiple of the block size");
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = cbc ? reinterpret_cast<const unsigned char*>(iv.data()) : nullptr;
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1) {
    return Fail("AES initialisation failed");
  }
  // OpenSSL pads by default, so this has to be settled before data goes in.
  EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
  // One spare block, since padding can add a full 16 bytes: 16 bytes of input encrypt to 32.
  Bytes out(data.size() + 16, '\0');
  int n1 = 0;
  int n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) {
    return Fail(encrypt ? "AES encryption failed" : "AES decryption failed (bad padding)");
  }
  // Padded decryption holds back the last block until the final call: 32 bytes hiding 20 of text
  // give n1 = 16 and n2 = 4.
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace

Bytes Sha256Digest(std::string_view data) { return Digest(EVP_sha256(), data); }
Bytes Sha384Digest(std::string_view data) { return Digest(EVP_sha384(), data); }
Bytes Sha512Digest(std::string_view data) { return Digest(EVP_sha512(), data); }
Bytes Md5Digest(std::string_view data) { return Digest(EVP_md5(), data); }

Result<Bytes> AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data,
                            bool pad) {
  return AesRun(key, iv, data, pad, true, true);
}
Result<Bytes> AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data,
                            bool pad) {
  return AesRun(key, iv, data, pad, true, false);
}
Result<Bytes> AesEcbEncrypt(std::string_view key, std::string_view data) {
  return AesRun(key, {}, data, false, false, true);
}
Result<Bytes> AesEcbDecrypt(std::string_view key, std::string_view data) {
  return AesRun(key, {}, data, false, false, false);
}

Bytes Rc4(std::string_view key, std::string_view data) {
  Bytes out(data);
  Rc4Stream(key).Apply(out, out.data());
  return out;
}

Rc4Stream::Rc4Stream(std::string_view key) {
  for (int i = 0; i < 256; ++i) s_[i] = static_cast<uint8_t>(i);
  // An empty key leaves the table in identity order and avoids a modulo by zero below.
  if (key.empty()) return;
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // The cast wraps j modulo 256, keeping it a valid table index; short keys repeat through the
    // modulo.
    j = static_cast<uint8_t>(j + s_[i] + static_cast<uint8_t>(key[i % key.size()]));
    std::swap(s_[i], s_[j]);
  }
}

void Rc4Stream::Apply(std::string_view in, char* out) {
  uint8_t i = i_;
  uint8_t j = j_;
  for (size_t n = 0; n < in.size(); ++n) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s_[i]);
    std::swap(s_[i], s_[j]);
    // in[n] is read before out[n] is written, which is what lets both be the same buffer.
    out[n] =
        static_cast<char>(static_cast<uint8_t>(in[n]) ^ s_[static_cast<uint8_t>(s_[i] + s_[j])]);
  }
  // Saving the indices, with the table already changed in place, lets the next piece continue the
  // same keystream.
  i_ = i;
  j_ = j;
}

struct AesCbcEncryptor::Impl {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~Impl() { EVP_CIPHER_CTX_free(ctx); }
};

AesCbcEncryptor::AesCbcEncryptor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Moving leaves the source's impl_ null, so a moved-from encryptor may only be destroyed or
// assigned to.
AesCbcEncryptor::AesCbcEncryptor(AesCbcEncryptor&&) noexcept = default;
AesCbcEncryptor& AesCbcEncryptor::operator=(AesCbcEncryptor&&) noexcept = default;
AesCbcEncryptor::~AesCbcEncryptor() = default;

// Checks that can fail happen here, so an encryptor handed out has an initialised context. Padding
// stays at OpenSSL's default, on, as CipherSize assumes.
Result<AesCbcEncryptor> AesCbcEncryptor::Start(std::string_view key, std::string_view iv) {
  const EVP_CIPHER* cipher = AesCipher(key.size(), true);
  if (cipher == nullptr) return Fail("AES key must be 16 or 32 bytes");
  if (iv.size() != 16) return Fail("AES IV must be 16 bytes");
  auto impl = std::make_unique<Impl>();
  if (impl->ctx == nullptr ||
      EVP_EncryptInit_ex(impl->ctx, cipher, nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1) {
    return Fail("AES initialisation failed");
  }
  return AesCbcEncryptor(std::move(impl));
}

Result<size_t> AesCbcEncryptor::Update(std::string_view in, char* out) {
  size_t written = 0;
  // EVP counts in int: feed very large pieces a gigabyte at a time.
  constexpr size_t kMaxPiece = size_t{1} << 30;
  while (!in.empty()) {
    const size_t piece = std::min(in.size(), kMaxPiece);
    int n = 0;
    if (EVP_EncryptUpdate(impl_->ctx, reinterpret_cast<unsigned char*>(out + written), &n,
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(piece)) != 1) {
      return Fail("AES encryption failed");
    }
    // Output advances by n, not by piece, because they can differ: a first 20 bytes write 16 and
    // hold 4, then 12 more write 16.
    written += static_cast<size_t>(n);
    in.remove_prefix(piece);
  }
  return written;
}

// Writes a block even when the data ended on a boundary: after 32 bytes it adds 16 of padding,
// matching CipherSize(32) = 48. No Update may follow.
Result<size_t> AesCbcEncryptor::Finish(char* out) {
  int n = 0;
  if (EVP_EncryptFinal_ex(impl_->ctx, reinterpret_cast<unsigned char*>(out), &n) != 1) {
    return Fail("AES encryption failed");
  }
  return static_cast<size_t>(n);
}

}  // namespace brisven::base
