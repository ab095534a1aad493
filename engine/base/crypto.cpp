#include "engine/base/crypto.h"

#include <openssl/evp.h>

#include "engine/base/text.h"

namespace brisven::base {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
}
Sha256::~Sha256() = default;

void Sha256::Update(std::string_view data) {
  EVP_DigestUpdate(impl_->ctx, data.data(), data.size());
}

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

namespace {

Bytes Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  return Bytes(reinterpret_cast<const char*>(out), len);
}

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
  EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
  Bytes out(data.size() + 16, '\0');
  int n1 = 0;
  int n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) {
    return Fail(encrypt ? "AES encryption failed" : "AES decryption failed (bad padding)");
  }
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
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  if (!key.empty()) {
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
      j = static_cast<uint8_t>(j + s[i] + static_cast<uint8_t>(key[i % key.size()]));
      std::swap(s[i], s[j]);
    }
  }
  Bytes out(data.size(), '\0');
  uint8_t i = 0;
  uint8_t j = 0;
  for (size_t n = 0; n < data.size(); ++n) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(static_cast<uint8_t>(data[n]) ^ s[static_cast<uint8_t>(s[i] + s[j])]);
  }
  return out;
}

}  // namespace brisven::base
