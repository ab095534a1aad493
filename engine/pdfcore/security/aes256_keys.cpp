#include "engine/pdfcore/security/aes256_keys.h"

#include "engine/base/crypto.h"

namespace brisven::pdfcore {
namespace {

// Algorithm 2.B: at least 64 rounds of AES-128 and a SHA-2 chosen by the data,
// until the last byte of the round's cipher text allows a stop.
base::Result<std::string> HardenedHash(std::string_view password, std::string_view salt,
                                       std::string_view udata) {
  std::string k =
      base::Sha256Digest(std::string(password) + std::string(salt) + std::string(udata));
  std::string e;
  for (int round = 0; round < 64 || static_cast<unsigned char>(e.back()) > round - 32;) {
    std::string block = std::string(password) + k + std::string(udata);
    std::string k1;
    k1.reserve(block.size() * 64);
    for (int i = 0; i < 64; ++i) k1 += block;
    auto enc = base::AesCbcEncrypt(std::string_view(k).substr(0, 16),
                                   std::string_view(k).substr(16, 16), k1, false);
    if (!enc) return base::Wrapf("password hash", enc.error());
    e = std::move(*enc);
    // The first 16 bytes as a big-endian number modulo 3; since 256 leaves
    // remainder 1 modulo 3, that is the sum of the bytes modulo 3.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[i]);
    switch (sum % 3) {
      case 0:
        k = base::Sha256Digest(e);
        break;
      case 1:
        k = base::Sha384Digest(e);
        break;
      default:
        k = base::Sha512Digest(e);
        break;
    }
    ++round;
  }
  return k.substr(0, 32);
}

}  // namespace

base::Result<std::string> Aes256PasswordHash(int64_t revision, std::string_view password,
                                             std::string_view salt, std::string_view udata) {
  if (revision == 6) return HardenedHash(password, salt, udata);
  return base::Sha256Digest(std::string(password) + std::string(salt) + std::string(udata));
}

}  // namespace brisven::pdfcore
