// The standard security handler (ISO 32000-1 7.6.3/7.6.4, ISO 32000-2 7.6.4),
// revisions 2 to 6, on plain bytes: it knows nothing of the object model.
// The reader fills EncryptionParams from an /Encrypt dictionary; the writer
// asks for a new handler and writes its params back as a dictionary.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/clock.h"
#include "engine/base/crypto.h"
#include "engine/base/error.h"

namespace brisven::pdfcore {

using Bytes = std::string;

enum class CryptMethod {
  Identity,  // /None or the /Identity filter: data passes unchanged
  RC4,       // /V2
  AESV2,     // AES-128-CBC
  AESV3,     // AES-256-CBC
};

struct CryptFilterInfo {
  CryptMethod method = CryptMethod::Identity;
  int64_t length_bytes = 0;  // key length in bytes as stored (/Length of the filter)
  std::string auth_event = "DocOpen";
};

// The values of a standard /Encrypt dictionary, strings as their raw bytes.
struct EncryptionParams {
  std::string filter = "Standard";
  std::optional<std::string> sub_filter;
  int64_t V = 0;
  int64_t R = 0;
  int64_t length_bits = 40;  // /Length; 40 when absent
  Bytes O, U, OE, UE, Perms;
  int64_t P = 0;
  bool encrypt_metadata = true;
  std::map<std::string, CryptFilterInfo> crypt_filters;  // /CF, by name
  std::string stm_f = "Identity";
  std::string str_f = "Identity";
  std::string ef_f;  // /EFF, empty when absent
};

// What the encrypt-a-file operation asks for.
struct NewEncryptionRequest {
  CryptMethod method = CryptMethod::AESV3;  // RC4 (R4, 128-bit), AESV2 (R4) or AESV3 (R5/R6)
  bool revision6 = false;                   // AESV3: revision 6 rather than 5
  std::string user_password;                // UTF-8
  std::string owner_password;               // UTF-8, never empty here
  int32_t permissions = 0;                  // the /P value
};

// The encryption of one string's or stream's data, fed in pieces so that
// a large stream goes to the file through a small buffer. The output,
// joined, is what EncryptStream returns for the pieces joined: for AES the
// IV first, then the padded cipher text.
class DataEncryption {
 public:
  // Room an output buffer needs beyond the size of the piece given to
  // Update, and all the room Finish needs.
  static constexpr size_t kSlack = 32;

  // Bytes the encrypted form of `plain` bytes of data takes.
  uint64_t EncryptedSize(uint64_t plain) const;
  // Encrypts the next piece into `out` (room for piece.size() + kSlack);
  // returns the number of bytes written.
  base::Result<size_t> Update(std::string_view piece, char* out);
  // Ends the data (room for kSlack); returns the number of bytes written.
  base::Result<size_t> Finish(char* out);

 private:
  friend class SecurityHandler;
  DataEncryption() = default;
  size_t TakeIv(char* out);

  CryptMethod method_ = CryptMethod::Identity;
  std::optional<base::Rc4Stream> rc4_;
  std::optional<base::AesCbcEncryptor> aes_;
  Bytes iv_;  // not yet written
};

class SecurityHandler {
 public:
  // Authenticates `password` (UTF-8) against the dictionary, first as owner
  // password, then as user password. Errors: a text containing "unsupported"
  // for filters, sub-filters, revisions, methods or key lengths this handler
  // does not implement; "invalid password" (and neither "unsupported" nor
  // "feature") when the password opens nothing.
  static base::Result<SecurityHandler> Open(const EncryptionParams& params,
                                            std::string_view first_id, std::string_view password);

  // Builds a new handler with fresh /O, /U (and /OE, /UE, /Perms, file key
  // for AESV3) for writing. Errors name a password that the revision's
  // password encoding cannot represent.
  static base::Result<SecurityHandler> Create(const NewEncryptionRequest& request,
                                              std::string_view first_id,
                                              base::RandomSource& random);

  const EncryptionParams& params() const { return params_; }
  const Bytes& file_key() const { return key_; }
  bool opened_as_owner() const { return owner_; }

  // Strings and streams of object (num, gen). `crypt_filter` names the
  // stream's own /Crypt filter when it has one (nullopt: the default /StmF).
  base::Result<Bytes> DecryptString(uint32_t num, uint16_t gen, std::string_view data) const;
  base::Result<Bytes> DecryptStream(uint32_t num, uint16_t gen, std::string_view data,
                                    const std::optional<std::string>& crypt_filter) const;
  // Encryption draws a fresh 16-byte IV per string or stream for AES.
  Bytes EncryptString(uint32_t num, uint16_t gen, std::string_view data,
                      base::RandomSource& random) const;
  Bytes EncryptStream(uint32_t num, uint16_t gen, std::string_view data,
                      base::RandomSource& random) const;
  // The same as EncryptStream, for data that is fed in pieces.
  base::Result<DataEncryption> StartStreamEncryption(uint32_t num, uint16_t gen,
                                                     base::RandomSource& random) const;

 private:
  base::Result<CryptMethod> MethodOf(std::string_view filter_name) const;
  base::Result<Bytes> Decrypt(CryptMethod method, uint32_t num, uint16_t gen,
                              std::string_view data) const;
  Bytes Encrypt(CryptMethod method, uint32_t num, uint16_t gen, std::string_view data,
                base::RandomSource& random) const;
  base::Result<DataEncryption> StartEncryption(CryptMethod method, uint32_t num, uint16_t gen,
                                               base::RandomSource& random) const;

  EncryptionParams params_;
  Bytes key_;
  bool owner_ = false;
  // The methods of /StrF and /StmF, resolved once when the handler is made.
  CryptMethod string_method_ = CryptMethod::Identity;
  CryptMethod stream_method_ = CryptMethod::Identity;
};

}  // namespace brisven::pdfcore
