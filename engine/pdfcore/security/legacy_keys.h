// Key derivation of revisions 2 to 4 (RC4 and AES-128): MD5 and RC4 over the
// password padded to 32 bytes (ISO 32000-1 7.6.3.3, Algorithms 1 to 7).
// Passwords here are already in PDFDocEncoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brisven::pdfcore {

struct LegacyKeyInputs {
  int64_t revision = 0;          // 2, 3 or 4
  size_t key_bytes = 5;          // n: 5 for revision 2, 5..16 otherwise
  std::string_view O;            // the 32 bytes of /O
  int64_t P = 0;                 // /P; its low 32 bits are hashed
  std::string_view first_id;     // first element of the trailer's /ID
  bool encrypt_metadata = true;  // revision 4 hashes this choice
};

// Algorithm 2: the file key from a user password.
std::string LegacyFileKey(std::string_view user_password, const LegacyKeyInputs& in);

// Algorithm 3: the 32-byte /O from the owner password (the user password
// stands in when the owner password is empty).
std::string LegacyOwnerEntry(std::string_view owner_password, std::string_view user_password,
                             int64_t revision, size_t key_bytes);

// Algorithms 4 and 5: the bytes of /U that identify `file_key`: all 32 for
// revision 2, the first 16 for revisions 3 and 4.
std::string LegacyUserEntry(std::string_view file_key, std::string_view first_id, int64_t revision);

// How the 50 extra MD5 rounds of Algorithm 3 read the previous digest for
// keys shorter than 16 bytes: the standard's wording feeds the whole digest
// (as Create does, with 16-byte keys where both readings agree); some
// writers feed only the first n bytes, as Algorithm 2 does.
enum class OwnerKeyRounds { WholeDigest, FirstNBytes };

// Algorithm 7, first half: the padded user password hidden in /O.
std::string LegacyUserPasswordFromOwner(std::string_view owner_password, std::string_view O,
                                        int64_t revision, size_t key_bytes, OwnerKeyRounds rounds);

// Algorithm 1: the key of object (num, gen); AES keys mix in "sAlT".
std::string ObjectKey(std::string_view file_key, uint32_t num, uint16_t gen, bool aes);

}  // namespace brisven::pdfcore
