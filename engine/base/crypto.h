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
  // The digest of what was fed so far; feeding may go on.
  std::string HexSoFar() const;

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

// RC4 over data that arrives in pieces: the pieces' output, joined, is Rc4
// of the pieces joined.
class Rc4Stream {
 public:
  explicit Rc4Stream(std::string_view key);
  // Writes in.size() bytes to `out`, which may be in.data() itself.
  void Apply(std::string_view in, char* out);

 private:
  uint8_t s_[256];
  uint8_t i_ = 0;
  uint8_t j_ = 0;
};

// AES-CBC encryption with PKCS#7 padding over data that arrives in pieces,
// so a large stream is encrypted through a small buffer instead of as a
// second whole copy. The ciphertext is that of AesCbcEncrypt(..., true) of
// the pieces joined.
class AesCbcEncryptor {
 public:
  // Key of 16 or 32 bytes, IV of 16 bytes.
  static Result<AesCbcEncryptor> Start(std::string_view key, std::string_view iv);
  AesCbcEncryptor(AesCbcEncryptor&&) noexcept;
  AesCbcEncryptor& operator=(AesCbcEncryptor&&) noexcept;
  ~AesCbcEncryptor();

  // Ciphertext size of `plain` bytes of data, padding included.
  static uint64_t CipherSize(uint64_t plain) { return (plain / 16 + 1) * 16; }
  // Encrypts `in` into `out`, which has room for in.size() + 16 bytes;
  // returns the number written (whole blocks; a partial block waits for
  // the next piece).
  Result<size_t> Update(std::string_view in, char* out);
  // The last block with its padding into `out` (room for 16 bytes); returns
  // the number written.
  Result<size_t> Finish(char* out);

 private:
  struct Impl;
  explicit AesCbcEncryptor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brisven::base
