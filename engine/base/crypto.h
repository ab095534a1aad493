// Thin wrappers over OpenSSL libcrypto, plus RC4 (which OpenSSL 3 keeps only
// in its legacy provider). No function here throws or aborts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::base {

using Bytes = std::string;  // raw bytes; std::string keeps them cheap to slice and compare

// Streaming SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view data);
  std::array<uint8_t, 32> Final();
  std::string FinalHex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Bytes Sha256Digest(std::string_view data);
Bytes Sha384Digest(std::string_view data);
Bytes Sha512Digest(std::string_view data);
Bytes Md5Digest(std::string_view data);

// AES in CBC mode. Key of 16 or 32 bytes, IV of 16 bytes. With `pad` the
// PKCS#7 padding is added on encryption and checked and removed on decryption.
Result<Bytes> AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data,
                            bool pad);
Result<Bytes> AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data,
                            bool pad);
// AES in ECB mode without padding; `data` is a multiple of 16 bytes.
Result<Bytes> AesEcbEncrypt(std::string_view key, std::string_view data);
Result<Bytes> AesEcbDecrypt(std::string_view key, std::string_view data);

// RC4 is symmetric: the same call encrypts and decrypts.
Bytes Rc4(std::string_view key, std::string_view data);

}  // namespace brisven::base
