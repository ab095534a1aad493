/*
 * Derives the keys and check values of revisions 2 to 4 from padded passwords with MD5 and RC4.
 * The writing side builds /O first, because LegacyFileKey hashes /O, and then /U, which is
 * computed from the file key. The reading side either derives the file key from a user password
 * directly or first recovers that password from /O, and compares a recomputed /U. ObjectKey then
 * turns the file key into one key per object.
 */
#include "engine/pdfcore/security/legacy_keys.h"

#include <algorithm>

#include "engine/base/crypto.h"

namespace brisven::pdfcore {
namespace {

// The padding string that fills every password to 32 bytes.
constexpr unsigned char kPad[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The length is given explicitly because the table contains zero bytes, the first at index 9,
// where a C string would end.
std::string_view PadString() { return {reinterpret_cast<const char*>(kPad), sizeof kPad}; }

std::string Padded(std::string_view password) {
  // A password of 32 bytes or more is cut and gets no padding; an empty one becomes the whole
  // padding string.
  std::string out(password.substr(0, 32));
  out.append(PadString().substr(0, 32 - out.size()));
  return out;
}

std::string LowBytesLE(uint64_t v, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

std::string XorKey(std::string_view key, unsigned char x) {
  std::string out(key);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ x);
  return out;
}

// Algorithm 3 steps a to d: the RC4 key that encrypts /O.
std::string OwnerRc4Key(std::string_view owner_password, int64_t revision, size_t key_bytes,
                        OwnerKeyRounds rounds) {
  const size_t n = revision >= 3 ? key_bytes : 5;
  std::string h = base::Md5Digest(Padded(owner_password));
  if (revision >= 3) {
    // With n = 5 the two readings rehash 16 or 5 bytes and part ways; with n = 16 they are the
    // same.
    const size_t fed = rounds == OwnerKeyRounds::WholeDigest ? h.size() : n;
    for (int i = 0; i < 50; ++i) h = base::Md5Digest(std::string_view(h).substr(0, fed));
  }
  return h.substr(0, n);
}

}  // namespace

std::string LegacyFileKey(std::string_view user_password, const LegacyKeyInputs& in) {
  std::string data = Padded(user_password);
  data.append(in.O.substr(0, 32));
  // The cast and the four-byte cut keep the two's complement form: a P of -4 is hashed as FC FF FF
  // FF.
  data += LowBytesLE(static_cast<uint64_t>(in.P), 4);
  data.append(in.first_id);
  if (in.revision >= 4 && !in.encrypt_metadata) data.append(4, '\xFF');
  std::string h = base::Md5Digest(data);
  const size_t n = in.revision >= 3 ? in.key_bytes : 5;
  if (in.revision >= 3) {
    // Only the first n bytes are fed back here, whatever OwnerKeyRounds says about the owner key.
    for (int i = 0; i < 50; ++i) h = base::Md5Digest(std::string_view(h).substr(0, n));
  }
  return h.substr(0, n);
}

std::string LegacyOwnerEntry(std::string_view owner_password, std::string_view user_password,
                             int64_t revision, size_t key_bytes) {
  const std::string key = OwnerRc4Key(owner_password.empty() ? user_password : owner_password,
                                      revision, key_bytes, OwnerKeyRounds::WholeDigest);
  std::string out = base::Rc4(key, Padded(user_password));
  if (revision >= 3) {
    // Together with the pass above this makes 20, each under the key XORed with its pass number;
    // the first one is pass 0, the plain key.
    for (unsigned char i = 1; i <= 19; ++i) out = base::Rc4(XorKey(key, i), out);
  }
  return out;
}

std::string LegacyUserEntry(std::string_view file_key, std::string_view first_id,
                            int64_t revision) {
  if (revision == 2) return base::Rc4(file_key, PadString());
  std::string data(PadString());
  data.append(first_id);
  // An MD5 digest has 16 bytes and RC4 keeps the length, so revisions 3 and 4 return 16 bytes
  // where revision 2 returns 32.
  std::string out = base::Rc4(file_key, base::Md5Digest(data));
  for (unsigned char i = 1; i <= 19; ++i) out = base::Rc4(XorKey(file_key, i), out);
  return out;
}

std::string LegacyUserPasswordFromOwner(std::string_view owner_password, std::string_view O,
                                        int64_t revision, size_t key_bytes, OwnerKeyRounds rounds) {
  const std::string key = OwnerRc4Key(owner_password, revision, key_bytes, rounds);
  std::string out(O.substr(0, 32));
  if (revision == 2) return base::Rc4(key, out);
  // RC4 is its own inverse, so the same 20 keys undo LegacyOwnerEntry; i = 0 leaves the key
  // unchanged.
  for (int i = 19; i >= 0; --i) out = base::Rc4(XorKey(key, static_cast<unsigned char>(i)), out);
  return out;
}

std::string ObjectKey(std::string_view file_key, uint32_t num, uint16_t gen, bool aes) {
  std::string data(file_key);
  data += LowBytesLE(num, 3);
  data += LowBytesLE(gen, 2);
  if (aes) data += "sAlT";
  // A 5-byte file key gives a 10-byte object key and a 16-byte one stays at 16, the digest's size.
  // The "sAlT" bytes do not count towards this length.
  return base::Md5Digest(data).substr(0, std::min<size_t>(file_key.size() + 5, 16));
}

}  // namespace brisven::pdfcore
