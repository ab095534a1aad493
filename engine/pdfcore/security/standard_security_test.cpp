/*
 * Exercises SecurityHandler against recorded dictionaries with known keys, against dictionaries it
 * creates itself, and against qpdf reading a finished PDF. Recorded rows are parsed from a
 * tab-separated table into Vector values and go straight to Open. Created handlers come from Make,
 * which runs Create for one entry of kProfiles; their params(), intact or altered, then go back to
 * Open together with kId. The two sides must agree on the identifier, because revision 4 mixes it
 * into the key. The qpdf test wraps a created dictionary and encrypted data in a small PDF, runs
 * the tool as a child process and exchanges files through one scratch folder.
 */
#include "engine/pdfcore/security/standard_security.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/base/text.h"
#include "engine/pdfcore/security/aes256_keys.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/testing/scratch_dir.h"
#include "engine/pdfcore/unsupported.h"

namespace brisven::pdfcore {
namespace {

// Tried on each vector as a password that must fail, so no row of the table may use this text as
// its user or owner password.
const char* const kWrong = "certainly not the password";

// Reads two digits at a time, so "8f1b" becomes the bytes 0x8F and 0x1B. An odd last digit is
// dropped, an empty text gives an empty result, and a pair that does not start with a number makes
// std::stoi throw.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Keeps empty fields, since table cells are matched to columns by position: "a\t\tb" gives three
// parts. An empty text gives no parts at all, not one empty part.
std::vector<std::string> SplitOn(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  // std::getline reports no field after a final separator, so "a\tb\t" would yield two parts; the
  // empty third one is added here, or a row ending in an empty cell would come out short.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

// An unknown name becomes Identity without complaint, so a misspelt method in the table shows up
// later as a failed open or decryption, not here.
CryptMethod MethodNamed(const std::string& name) {
  if (name == "RC4") return CryptMethod::RC4;
  if (name == "AESV2") return CryptMethod::AESV2;
  if (name == "AESV3") return CryptMethod::AESV3;
  return CryptMethod::Identity;
}

// One row of testdata/vectors.tsv: an encryption dictionary as qpdf reads
// it, with the file key qpdf derives (see testdata/make_vectors.py).
struct Vector {
  std::string name;
  EncryptionParams params;
  // `key` is the file key expected after opening with user_pw, owner_key the one expected with
  // owner_pw. The owner pair stays empty unless owner_known is set.
  std::string id0, user_pw, owner_pw, key, owner_key;
  // user_is_owner marks rows where user_pw also passes as the owner password; Open tries the owner
  // role first, so such a row must report opened_as_owner().
  bool user_is_owner = false, owner_known = false;
  // Empty when the row has no sample data; the test looks at string_cipher alone to decide whether
  // to decrypt both samples.
  std::string string_cipher, string_plain, stream_cipher, stream_plain;
  uint32_t string_obj = 0, stream_obj = 0;
};

// Cells are looked up by the column names of the header line, so columns may be reordered or added
// freely. A table that cannot be read gives an empty list rather than an error, which the caller's
// check on the row count catches.
std::vector<Vector> LoadVectors() {
  std::ifstream in(std::string(BRISVEN_SECURITY_TESTDATA) + "/vectors.tsv");
  std::string line;
  std::getline(in, line);
  const auto header = SplitOn(line, '\t');
  std::vector<Vector> out;
  while (std::getline(in, line)) {
    const auto cells = SplitOn(line, '\t');
    std::map<std::string, std::string> f;
    // A short row leaves its last columns out of the map. Reading them with f[...] then yields an
    // empty string, which is harmless for text but makes std::stoll throw for the numeric columns.
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i) f[header[i]] = cells[i];
    Vector v;
    v.name = f["name"];
    EncryptionParams& p = v.params;
    p.filter = f["filter"];
    p.V = std::stoll(f["V"]);
    p.R = std::stoll(f["R"]);
    p.length_bits = std::stoll(f["length_bits"]);
    p.P = std::stoll(f["P"]);
    p.encrypt_metadata = f["encrypt_metadata"] == "1";
    p.stm_f = f["stm_f"];
    p.str_f = f["str_f"];
    p.ef_f = f["ef_f"];
    // The cell lists filters as name=method/length/event, separated by semicolons:
    // "StdCF=AESV2/16/DocOpen" gives an entry "StdCF" with AESV2, 16 bytes and "DocOpen". Pieces
    // without an equals sign are skipped, while a missing part after it makes at() throw.
    for (const auto& cf : SplitOn(f["cf"], ';')) {
      const auto eq = cf.find('=');
      if (eq == std::string::npos) continue;
      const auto parts = SplitOn(cf.substr(eq + 1), '/');
      p.crypt_filters[cf.substr(0, eq)] =
          CryptFilterInfo{MethodNamed(parts.at(0)), std::stoll(parts.at(1)), parts.at(2)};
    }
    p.O = Unhex(f["O"]);
    p.U = Unhex(f["U"]);
    p.OE = Unhex(f["OE"]);
    p.UE = Unhex(f["UE"]);
    p.Perms = Unhex(f["Perms"]);
    v.id0 = Unhex(f["id0"]);
    v.user_pw = Unhex(f["user_pw"]);
    v.user_is_owner = f["user_is_owner"] == "1";
    // A lone "-" stands for an owner password that is not known. An empty cell is different: it is
    // a known password that happens to be empty, and it is tested.
    v.owner_known = f["owner_pw"] != "-";
    if (v.owner_known) {
      v.owner_pw = Unhex(f["owner_pw"]);
      v.owner_key = Unhex(f["owner_key"]);
    }
    v.key = Unhex(f["key"]);
    // Sample data is optional, and string_obj stands for the whole group: when it is filled in,
    // stream_obj must be a number too, or std::stoul throws.
    if (!f["string_obj"].empty()) {
      v.string_obj = static_cast<uint32_t>(std::stoul(f["string_obj"]));
      v.stream_obj = static_cast<uint32_t>(std::stoul(f["stream_obj"]));
      v.string_cipher = Unhex(f["string_cipher"]);
      v.string_plain = Unhex(f["string_plain"]);
      v.stream_cipher = Unhex(f["stream_cipher"]);
      v.stream_plain = Unhex(f["stream_plain"]);
    }
    out.push_back(std::move(v));
  }
  return out;
}

// For each row, opens with the user password and compares the derived file key, repeats that for a
// known owner password, checks that a wrong password fails, and decrypts the samples with the
// handler opened as user.
TEST(SecurityHandlerKnownAnswer, OpensFilesMadeByOtherTools) {
  const auto vectors = LoadVectors();
  // Without a lower bound, a missing or truncated table would let the loop run over few rows or
  // none and still pass.
  ASSERT_GE(vectors.size(), 100u);
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    auto as_user = SecurityHandler::Open(v.params, v.id0, v.user_pw);
    ASSERT_TRUE(as_user) << as_user.error().text();
    EXPECT_EQ(base::HexLower(as_user->file_key()), base::HexLower(v.key));
    // This file's /O follows Algorithm 3 as worded (whole digests through
    // the 50 rounds) with a 64-bit key; qpdf reads only the first-n-bytes
    // variant and so misses that the empty password is also the owner's.
    const bool qpdf_misses_owner = v.name == "corpus:pdfrs-encrypted_rc4_rev3.pdf";
    EXPECT_EQ(as_user->opened_as_owner(), v.user_is_owner || qpdf_misses_owner);
    if (v.owner_known) {
      auto as_owner = SecurityHandler::Open(v.params, v.id0, v.owner_pw);
      ASSERT_TRUE(as_owner) << as_owner.error().text();
      EXPECT_TRUE(as_owner->opened_as_owner());
      EXPECT_EQ(as_owner->file_key(), v.owner_key);
    }
    auto wrong = SecurityHandler::Open(v.params, v.id0, kWrong);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "invalid password");
    if (!v.string_cipher.empty()) {
      auto s = as_user->DecryptString(v.string_obj, 0, v.string_cipher);
      ASSERT_TRUE(s);
      EXPECT_EQ(*s, v.string_plain);
      auto d = as_user->DecryptStream(v.stream_obj, 0, v.stream_cipher, std::nullopt);
      ASSERT_TRUE(d);
      EXPECT_EQ(*d, v.stream_plain);
      // The object number is part of the key for revisions 2 to 4.
      if (v.params.R <= 4) {
        // value_or turns a refusal into an empty text, so both an error and garbage output count
        // as "not the plain text"; which of the two occurs depends on the cipher and the data.
        auto other = as_user->DecryptString(v.string_obj + 1, 0, v.string_cipher);
        EXPECT_NE(other.value_or(""), v.string_plain);
      }
    }
  }
}

struct Profile {
  const char* name;
  CryptMethod method;
  // Passed to Create as revision6, so it picks revision 6 over 5 for AESV3; SealedPdf's caller
  // also uses it to choose the PDF 2.0 header.
  bool pdf2;
  // length_bits is the dictionary's /Length in bits and cf_length the crypt filter's in bytes, so
  // the two describe one key: 128 bits against 16 bytes, 256 against 32.
  int64_t V, R, length_bits, cf_length;
  // Size of /O and /U alike: 32 bytes in revision 4, and 48 in revisions 5 and 6, made up of a
  // 32-byte hash and two 8-byte salts.
  size_t ou_size;
};

// Several tests pick entries by position: 0 for RC4, 1 for AES-128, 2 for revision 5 and 3 for
// revision 6. Add new profiles at the end, or those tests will check another cipher than they mean
// to.
const Profile kProfiles[] = {
    {"legacy", CryptMethod::RC4, false, 4, 4, 128, 16, 32},
    {"compat", CryptMethod::AESV2, false, 4, 4, 128, 16, 32},
    {"strong", CryptMethod::AESV3, false, 5, 5, 256, 32, 48},
    {"strong-pdf2", CryptMethod::AESV3, true, 5, 6, 256, 32, 48},
};

// The first file identifier used for both Create and Open. SealedPdf must also write it as the
// first /ID string, since a revision 4 key cannot be derived again from a different one.
const std::string kId = Unhex("8f1b2c3d4e5f60718293a4b5c6d7e8f9");

base::Result<SecurityHandler> Make(const Profile& pr, std::string user, std::string owner,
                                   int32_t perms = -3901) {
  // The seed is fixed, so each call starts from the same random sequence and a failure can be
  // repeated. Tests that need differing salts must call Create with their own sources.
  base::SeededRandom random(7);
  return SecurityHandler::Create(NewEncryptionRequest{pr.method, pr.pdf2, user, owner, perms}, kId,
                                 random);
}

TEST(SecurityHandlerCreate, DictionaryMatchesEachProfile) {
  for (const Profile& pr : kProfiles) {
    // Two values whose low bytes differ, to show that /P is carried through: -3901 is 0xFFFFF0C3
    // and -257 is 0xFFFFFEFF.
    for (int32_t perms : {-3901, -257}) {
      SCOPED_TRACE(std::string(pr.name) + " P=" + std::to_string(perms));
      auto h = Make(pr, "user", "owner", perms);
      ASSERT_TRUE(h) << h.error().text();
      const EncryptionParams& p = h->params();
      EXPECT_EQ(p.filter, "Standard");
      EXPECT_FALSE(p.sub_filter);
      EXPECT_EQ(p.V, pr.V);
      EXPECT_EQ(p.R, pr.R);
      EXPECT_EQ(p.length_bits, pr.length_bits);
      EXPECT_EQ(p.P, perms);
      EXPECT_TRUE(p.encrypt_metadata);
      EXPECT_EQ(p.stm_f, "StdCF");
      EXPECT_EQ(p.str_f, "StdCF");
      EXPECT_EQ(p.ef_f, "");
      ASSERT_EQ(p.crypt_filters.size(), 1u);
      const CryptFilterInfo& cf = p.crypt_filters.at("StdCF");
      EXPECT_EQ(cf.method, pr.method);
      EXPECT_EQ(cf.length_bytes, pr.cf_length);
      EXPECT_EQ(cf.auth_event, "DocOpen");
      EXPECT_EQ(p.O.size(), pr.ou_size);
      EXPECT_EQ(p.U.size(), pr.ou_size);
      EXPECT_EQ(h->file_key().size(), static_cast<size_t>(pr.cf_length));
      if (pr.method == CryptMethod::AESV3) {
        EXPECT_EQ(p.OE.size(), 32u);
        EXPECT_EQ(p.UE.size(), 32u);
        ASSERT_EQ(p.Perms.size(), 16u);
        // /Perms is a single block encrypted with the file key, so it can be opened here without
        // going through the handler.
        auto perms_block = base::AesEcbDecrypt(h->file_key(), p.Perms);
        ASSERT_TRUE(perms_block);
        const auto p32 = static_cast<uint32_t>(perms);
        // The permissions with the low byte first, as /Perms stores them: -3901 becomes C3 F0 FF
        // FF. Working on the unsigned copy keeps the shifts free of sign extension.
        const std::string le{static_cast<char>(p32 & 0xFF), static_cast<char>(p32 >> 8 & 0xFF),
                             static_cast<char>(p32 >> 16 & 0xFF),
                             static_cast<char>(p32 >> 24 & 0xFF)};
        // After the permissions come four FF bytes, "T" for encrypted metadata and the marker
        // "adb". The last four bytes are left out of the comparison because the standard fills
        // them with random data. In the literal, T ends the final \xFF escape since it is no hex
        // digit; an F or an a in its place would be swallowed by the escape.
        EXPECT_EQ(perms_block->substr(0, 12), le + "\xFF\xFF\xFF\xFFTadb");
      } else {
        EXPECT_TRUE(p.OE.empty() && p.UE.empty() && p.Perms.empty());
      }
    }
  }
}

TEST(SecurityHandlerCreate, OpensWithEitherPasswordOnly) {
  for (const Profile& pr : kProfiles) {
    SCOPED_TRACE(pr.name);
    auto h = Make(pr, "user", "owner");
    ASSERT_TRUE(h);
    auto user = SecurityHandler::Open(h->params(), kId, "user");
    ASSERT_TRUE(user) << user.error().text();
    EXPECT_FALSE(user->opened_as_owner());
    EXPECT_EQ(user->file_key(), h->file_key());
    auto owner = SecurityHandler::Open(h->params(), kId, "owner");
    ASSERT_TRUE(owner) << owner.error().text();
    EXPECT_TRUE(owner->opened_as_owner());
    EXPECT_EQ(owner->file_key(), h->file_key());
    EXPECT_FALSE(SecurityHandler::Open(h->params(), kId, "wrong"));
    // An empty password is worth its own check, because readers commonly try it first; it must not
    // open a file that has a user password.
    EXPECT_FALSE(SecurityHandler::Open(h->params(), kId, ""));
    // Revision 4 binds the key to the file identifier and the permissions;
    // the AES-256 revisions bind the permissions through /Perms only.
    if (pr.R == 4) {
      EXPECT_FALSE(SecurityHandler::Open(h->params(), "another id", "user"));
      EncryptionParams changed = h->params();
      // Differs from the -3901 that Make used, so the key computed from the changed dictionary no
      // longer reproduces /U and even the right password is rejected.
      changed.P = -257;
      EXPECT_FALSE(SecurityHandler::Open(changed, kId, "user"));
    }
  }
}

// With one password in both roles, either check would succeed; the owner result shows that the
// owner check comes first and the caller gets the wider rights.
TEST(SecurityHandlerCreate, EqualPasswordsOpenAsOwner) {
  for (const Profile& pr : kProfiles) {
    SCOPED_TRACE(pr.name);
    auto h = Make(pr, "same", "same");
    ASSERT_TRUE(h);
    auto opened = SecurityHandler::Open(h->params(), kId, "same");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->opened_as_owner());
  }
}

TEST(SecurityHandlerCreate, FreshSaltsAndKeysPerHandler) {
  for (const Profile& pr : kProfiles) {
    SCOPED_TRACE(pr.name);
    // Two seeds stand in for two separate runs, so whatever differs between the handlers comes
    // from random input and whatever agrees comes from the passwords, the identifier and the
    // permissions.
    base::SeededRandom r1(1), r2(2);
    const NewEncryptionRequest request{pr.method, pr.pdf2, "u", "o", -4};
    auto a = SecurityHandler::Create(request, kId, r1);
    auto b = SecurityHandler::Create(request, kId, r2);
    ASSERT_TRUE(a && b);
    if (pr.method == CryptMethod::AESV3) {
      EXPECT_NE(a->file_key(), b->file_key());
      EXPECT_NE(a->params().U, b->params().U);
      EXPECT_NE(a->params().O, b->params().O);
    } else {
      // Revision 4 derives everything from passwords and identifier.
      EXPECT_EQ(a->file_key(), b->file_key());
      // /U is not compared here: the standard leaves its last 16 bytes arbitrary from revision 3
      // on, so equality of the whole entry is not a property to rely on.
      EXPECT_EQ(a->params().O, b->params().O);
    }
  }
}

TEST(SecurityHandlerCipher, RoundTripsStringsAndStreams) {
  const std::string data = "BT /F1 12 Tf (secret text) Tj ET\n" + std::string(100, '\x9c');
  for (const Profile& pr : kProfiles) {
    SCOPED_TRACE(pr.name);
    auto h = Make(pr, "u", "o");
    ASSERT_TRUE(h);
    auto reader = SecurityHandler::Open(h->params(), kId, "u");
    ASSERT_TRUE(reader);
    base::SeededRandom random(3);
    // The lengths cover an unaligned text of 133 bytes, an empty one and exactly one block. With
    // AES they take 160, 32 and 48 bytes: 133 / 16 + 1 is 9 blocks, plus one for the IV.
    for (const std::string& plain : {data, std::string(), std::string(16, 'x')}) {
      const Bytes s = h->EncryptString(12, 0, plain, random);
      const Bytes t = h->EncryptStream(12, 0, plain, random);
      if (pr.method == CryptMethod::RC4) {
        EXPECT_EQ(s.size(), plain.size());
      } else {
        // IV, then the text padded to whole blocks (a full block when aligned).
        EXPECT_EQ(s.size(), 16 + (plain.size() / 16 + 1) * 16);
        EXPECT_NE(s.substr(0, 16), t.substr(0, 16)) << "IVs must be fresh";
      }
      if (!plain.empty()) {
        EXPECT_EQ(s.find("secret"), std::string::npos);
      }
      // The fallback "?" equals none of the three texts. Falling back to an empty string would
      // make a failed decryption look right for the empty text.
      EXPECT_EQ(reader->DecryptString(12, 0, s).value_or("?"), plain);
      EXPECT_EQ(reader->DecryptStream(12, 0, t, std::nullopt).value_or("?"), plain);
    }
  }
}

TEST(SecurityHandlerCipher, CryptFiltersChooseTheMethod) {
  auto h = Make(kProfiles[1], "u", "o");
  ASSERT_TRUE(h);
  EncryptionParams p = h->params();
  // Changing /StrF does not disturb the password check, so the altered dictionary still opens;
  // strings now pass unchanged while streams stay with AES-128.
  p.str_f = "Identity";
  auto reader = SecurityHandler::Open(p, kId, "u");
  ASSERT_TRUE(reader);
  base::SeededRandom random(5);
  EXPECT_EQ(reader->DecryptString(3, 0, "clear").value_or(""), "clear");
  EXPECT_EQ(reader->EncryptString(3, 0, "clear", random), "clear");
  const Bytes enc = reader->EncryptStream(3, 0, "data", random);
  EXPECT_EQ(reader->DecryptStream(3, 0, enc, std::nullopt).value_or(""), "data");
  // Naming the default filter must act just like naming none, and "Identity" below works although
  // /CF has no entry of that name.
  EXPECT_EQ(reader->DecryptStream(3, 0, enc, "StdCF").value_or(""), "data");
  EXPECT_EQ(reader->DecryptStream(3, 0, "raw", "Identity").value_or(""), "raw");
  // An unknown name on a single stream comes to light when that stream is decrypted, not in Open,
  // which sees just the names in the dictionary itself.
  auto unknown = reader->DecryptStream(3, 0, enc, "Other");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().text().find("unsupported"), std::string::npos);

  // An RC4 filter beside an AES-128 one: AES fixes the key at 16 bytes, the
  // RC4 filter's shorter /Length notwithstanding.
  EncryptionParams mixed = h->params();
  mixed.crypt_filters["RC"] = CryptFilterInfo{CryptMethod::RC4, 5, "DocOpen"};
  mixed.stm_f = "RC";
  auto both = SecurityHandler::Open(mixed, kId, "u");
  ASSERT_TRUE(both) << both.error().text();
  const Bytes rc4 = both->EncryptStream(3, 0, "data", random);
  // RC4 keeps the length, so four bytes in and four out show that the "RC" filter was applied; AES
  // would have produced 32.
  EXPECT_EQ(rc4.size(), 4u);
  EXPECT_EQ(both->DecryptStream(3, 0, rc4, std::nullopt).value_or(""), "data");
  // The string was encrypted by the unmixed handler, so it decrypts here only if both ended up
  // with the same 16-byte key. A key cut to the 5 bytes of the "RC" filter would fail.
  EXPECT_EQ(both->DecryptString(3, 0, h->EncryptString(3, 0, "text", random)).value_or(""), "text");
}

TEST(SecurityHandlerCipher, MalformedAesDataNeverFails) {
  for (const Profile& pr : {kProfiles[1], kProfiles[2]}) {
    SCOPED_TRACE(pr.name);
    auto h = Make(pr, "u", "o");
    ASSERT_TRUE(h);
    base::SeededRandom random(9);
    const Bytes good = h->EncryptString(4, 0, "twenty bytes of text", random);
    // Twenty bytes pad to two blocks, and the IV adds a third. The cases below cut at these
    // 16-byte borders, so they depend on this size.
    ASSERT_EQ(good.size(), 48u);
    struct Case {
      const char* what;
      Bytes data;
      Bytes want;
    };
    // Incomplete input yields the text that can be recovered, possibly none, instead of an error.
    // In the last case the decrypted block ends in a space, 0x20, which is too large to be a
    // padding count for a 16-byte block, so its sixteen bytes are kept whole.
    const Case cases[] = {
        {"empty", "", ""},
        {"shorter than an IV", good.substr(0, 5), ""},
        {"IV only", good.substr(0, 16), ""},
        {"trailing partial block dropped", good + "abc", "twenty bytes of text"},
        {"first block alone keeps its bytes", good.substr(0, 32), "twenty bytes of "},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto out = h->DecryptString(4, 0, c.data);
      ASSERT_TRUE(out) << out.error().text();
      EXPECT_EQ(*out, c.want);
    }
    // Unpadded cipher text, as some writers make it, comes back whole.
    const Bytes iv(16, '\x01');
    // AES-256 encrypts data with the file key itself, so matching cipher text can be made by hand
    // here. AES-128 uses a key derived per object, which the handler does not expose; the empty
    // key skips that profile.
    const Bytes key = pr.method == CryptMethod::AESV3 ? h->file_key() : Bytes();
    if (!key.empty()) {
      auto raw = base::AesCbcEncrypt(key, iv, std::string(32, 'z'), false);
      ASSERT_TRUE(raw);
      // The text ends in 'z', 0x7A, which cannot be a padding count either. A text ending in bytes
      // that look like valid padding would not show this behaviour.
      EXPECT_EQ(h->DecryptString(4, 0, iv + *raw).value_or(""), std::string(32, 'z'));
    }
  }
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Starts from dictionaries that would open with "u" and spoils one aspect at a time, so the
// refusal is due to that change and not to the password.
TEST(SecurityHandlerOpen, RefusesWhatItDoesNotImplement) {
  auto base_params = Make(kProfiles[1], "u", "o")->params();
  auto strong = Make(kProfiles[3], "u", "o")->params();
  struct Case {
    const char* what;
    EncryptionParams params;
  };
  std::vector<Case> cases;
  // Takes the dictionary by value, so one case's change does not leak into the next, and runs the
  // change before storing the result.
  auto add = [&](const char* what, EncryptionParams p, auto change) {
    change(p);
    cases.push_back({what, std::move(p)});
  };
  add("public-key handler", base_params, [](auto& p) { p.filter = "Adobe.PubSec"; });
  add("sub-filter", base_params, [](auto& p) { p.sub_filter = "adbe.pkcs7.s5"; });
  add("revision 1", base_params, [](auto& p) { p.R = 1; });
  add("revision 7", strong, [](auto& p) { p.R = 7; });
  add("version 3", base_params, [](auto& p) { p.V = 3; });
  add("version 0", base_params, [](auto& p) { p.V = 0; });
  add("AES-256 revision without /V 5", strong, [](auto& p) { p.V = 4; });
  add("crypt filters with revision 3", base_params, [](auto& p) { p.R = 3; });
  // Going down to /V 2 and /R 3 makes /Length the source of the key size, since crypt filters
  // belong to /V 4 and up. 44 is within the range of 40 to 128 but not a whole number of bytes;
  // the next case uses a whole number of bytes above the range.
  add("RC4 key of 44 bits", base_params, [](auto& p) {
    p.V = 2;
    p.R = 3;
    p.length_bits = 44;
  });
  add("RC4 key of 256 bits", base_params, [](auto& p) {
    p.V = 2;
    p.R = 3;
    p.length_bits = 256;
  });
  add("RC4 crypt filter of 20 bytes", base_params, [](auto& p) {
    p.crypt_filters["StdCF"] = CryptFilterInfo{CryptMethod::RC4, 20, "DocOpen"};
  });
  add("undefined /StmF", base_params, [](auto& p) { p.stm_f = "Missing"; });
  add("undefined /EFF", base_params, [](auto& p) { p.ef_f = "Missing"; });
  add("AES-256 filter in revision 4", base_params,
      [](auto& p) { p.crypt_filters["StdCF"].method = CryptMethod::AESV3; });
  add("RC4 filter in revision 6", strong,
      [](auto& p) { p.crypt_filters["StdCF"].method = CryptMethod::RC4; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto h = SecurityHandler::Open(c.params, kId, "u");
    ASSERT_FALSE(h);
    EXPECT_TRUE(Contains(h.error().text(), "unsupported")) << h.error().text();
    // The error must also carry an Unsupported value, so that callers can recognise the condition
    // by type and need not search the text.
    EXPECT_NE(h.error().Find<Unsupported>(), nullptr);
  }
}

TEST(SecurityHandlerOpen, ShortEntriesAreMalformedNotUnsupported) {
  auto legacy = Make(kProfiles[0], "u", "o")->params();
  auto strong = Make(kProfiles[2], "u", "o")->params();
  struct Case {
    const char* what;
    EncryptionParams params;
    // Points at the member to shorten, which lets one loop treat /O, /U, /OE and /UE alike. The
    // resize keeps the leading bytes, so length is the one thing wrong with the entry.
    Bytes EncryptionParams::*entry;
    size_t size;
  };
  // The sizes for /O and the revision 4 /U lie one byte below what is needed: 32 for /O in
  // revision 4, 48 in revision 5, and 16 for the revision 4 /U, whose remaining bytes take no part
  // in the password check.
  const Case cases[] = {
      {"/O of revision 4", legacy, &EncryptionParams::O, 31},
      {"/U of revision 4", legacy, &EncryptionParams::U, 15},
      {"/O of revision 5", strong, &EncryptionParams::O, 47},
      {"/U of revision 5", strong, &EncryptionParams::U, 40},
      {"/OE", strong, &EncryptionParams::OE, 16},
      {"/UE", strong, &EncryptionParams::UE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncryptionParams p = c.params;
    (p.*c.entry).resize(c.size);
    auto h = SecurityHandler::Open(p, kId, "u");
    ASSERT_FALSE(h);
    EXPECT_TRUE(Contains(h.error().text(), "invalid encryption dictionary")) << h.error().text();
    EXPECT_FALSE(Contains(h.error().text(), "unsupported"));
    EXPECT_EQ(h.error().Find<Unsupported>(), nullptr);
  }
  // A revision-2 /U is compared whole, so it must have all 32 bytes.
  EncryptionParams r2 = legacy;
  r2.R = 2;
  r2.V = 1;
  r2.U.resize(16);
  EXPECT_FALSE(SecurityHandler::Open(r2, kId, "u"));
}

TEST(SecurityHandlerOpen, WrongPasswordTextHasNoTriggerWords) {
  for (const Profile& pr : kProfiles) {
    auto h = Make(pr, "u", "o");
    // "x" is neither password, and the dictionary is one the handler supports, so the failure can
    // come from nothing but the password.
    auto opened = SecurityHandler::Open(h->params(), kId, "x");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(Contains(opened.error().text(), "invalid password"));
    EXPECT_FALSE(Contains(opened.error().text(), "unsupported"));
    EXPECT_FALSE(Contains(opened.error().text(), "feature"));
  }
}

// The request type allows Identity because it shares the enum with crypt filters, but a file
// encrypted with no cipher makes no sense; Create must refuse it and not hand back a handler that
// leaves data readable.
TEST(SecurityHandlerCreate, RefusesIdentity) {
  base::SeededRandom random(1);
  auto h = SecurityHandler::Create(NewEncryptionRequest{CryptMethod::Identity, false, "u", "o", -4},
                                   kId, random);
  ASSERT_FALSE(h);
  EXPECT_TRUE(Contains(h.error().text(), "unsupported"));
  EXPECT_NE(h.error().Find<Unsupported>(), nullptr);
}

// The password table: each profile either makes a file that opens with the
// password as typed or refuses it with a clear error.
struct PasswordCase {
  const char* what;
  std::string password;
  // Matters for the revision 4 profiles alone; the AES-256 ones take the password as UTF-8 and
  // must accept every row.
  bool pdf_doc;  // representable in PDFDocEncoding
};

// The 130-byte row exceeds both length limits, 32 and 127 bytes, so it shows that Create and Open
// cut a long password in the same way. The last row has characters outside Latin-1 that
// PDFDocEncoding nevertheless contains.
const PasswordCase kPasswords[] = {
    {"ASCII", "Correct horse 42!", true},
    {"e acute and u umlaut", "caf\u00e9 \u00fcber", true},
    {"Cyrillic", "\u043f\u0430\u0440\u043e\u043b\u044c", false},
    {"Greek", "\u03ba\u03c9\u03b4\u03b9\u03ba\u03cc\u03c2", false},
    {"CJK", "\u5bc6\u7801\u30d1\u30b9", false},
    {"emoji", "key \U0001F511 \U0001F600", false},
    {"no-break space", "open\u00a0sesame", false},
    {"soft hyphen", "pass\u00adword", false},
    {"130 bytes", std::string(64, 'a') + std::string(33, 'b') + std::string(33, 'c'), true},
    {"euro and ligature", "\u20ac\ufb01\u2022", true},
};

TEST(SecurityHandlerPasswords, EachProfileOpensOrRefusesCleanly) {
  for (const Profile& pr : kProfiles) {
    for (const PasswordCase& pc : kPasswords) {
      SCOPED_TRACE(std::string(pr.name) + ": " + pc.what);
      // Puts the password in one role and a plain ASCII text in the other, so a refusal can be
      // blamed on the password under test and the role reported by Open is unambiguous.
      for (bool as_user : {true, false}) {
        const std::string user = as_user ? pc.password : "plain user";
        const std::string owner = as_user ? "plain owner" : pc.password;
        auto h = Make(pr, user, owner);
        const bool must_work = pr.method == CryptMethod::AESV3 || pc.pdf_doc;
        ASSERT_EQ(bool(h), must_work) << (h ? "" : h.error().text());
        if (!h) {
          // The text is compared whole because it must name the role at fault, which is how a user
          // who typed two passwords learns which one to change.
          EXPECT_EQ(h.error().text(),
                    std::string(as_user ? "user" : "owner") +
                        " password contains a character that cannot be encoded in "
                        "PDFDocEncoding for this cipher profile");
          continue;
        }
        auto opened = SecurityHandler::Open(h->params(), kId, pc.password);
        ASSERT_TRUE(opened) << opened.error().text();
        EXPECT_EQ(opened->opened_as_owner(), !as_user);
        EXPECT_EQ(opened->file_key(), h->file_key());
      }
    }
  }
}

TEST(SecurityHandlerPasswords, PreparationMakesEquivalentPasswordsEqual) {
  struct Case {
    const Profile& profile;
    std::string made_with, opened_with;
    bool opens;
  };
  // The letters change at bytes 64 and 97, so the 32-byte cut leaves nothing but 'a' and the
  // 127-byte cut falls among the 'c's. One byte less than the limit is a different password: 31
  // letters leave a place for the padding byte, and 126 bytes give another hash.
  const std::string long_pw = std::string(64, 'a') + std::string(33, 'b') + std::string(33, 'c');
  const Case cases[] = {
      // SASLprep: a no-break space is a space, a soft hyphen is nothing,
      // compatibility forms fold together.
      {kProfiles[2], "open\u00a0sesame", "open sesame", true},
      {kProfiles[3], "pass\u00adword", "password", true},
      {kProfiles[3], "\uff71", "\u30a2", true},
      {kProfiles[3], "caf\u00e9", "cafe\u0301", true},
      // Only the first 127 bytes count for AES-256, the first 32 before it.
      {kProfiles[3], long_pw, long_pw.substr(0, 127), true},
      {kProfiles[3], long_pw, long_pw.substr(0, 126), false},
      {kProfiles[1], long_pw, long_pw.substr(0, 32), true},
      {kProfiles[1], long_pw, long_pw.substr(0, 31), false},
      // Without preparation the byte strings differ.
      {kProfiles[1], "caf\u00e9", "cafe\u0301", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile.name) + ": " + base::Quote(c.made_with) + " vs " +
                 base::Quote(c.opened_with));
    // The owner password is unrelated to the ones tried below, so a successful open must have come
    // through the user password.
    auto h = Make(c.profile, c.made_with, "the owner");
    ASSERT_TRUE(h) << h.error().text();
    EXPECT_EQ(bool(SecurityHandler::Open(h->params(), kId, c.opened_with)), c.opens);
  }
}

TEST(SecurityHandlerPasswords, SaslPrepRefusalIsAnErrorForNewFiles) {
  for (const Profile& pr : {kProfiles[2], kProfiles[3]}) {
    SCOPED_TRACE(pr.name);
    // \a is the bell character, 0x07, one of the control characters SASLprep prohibits; the text
    // is "ring", the bell, then "bell".
    auto bell = Make(pr, "ring\abell", "o");
    ASSERT_FALSE(bell);
    EXPECT_TRUE(Contains(bell.error().text(), "user password is refused by SASLprep"))
        << bell.error().text();
    // Right-to-left and left-to-right letters mixed fail the bidi rule.
    auto bidi = Make(pr, "u", "\u05d0abc");
    ASSERT_FALSE(bidi);
    EXPECT_TRUE(Contains(bidi.error().text(), "owner password is refused by SASLprep"));
  }
}

// A writer that skipped preparation hashed the password's own bytes; Open
// falls back to them. The qpdf vectors cover passwords that preparation
// changes; here /U is sealed from a password SASLprep refuses outright.
TEST(SecurityHandlerPasswords, OpenFallsBackToRawBytesWhenPreparationFails) {
  const std::string raw = "ring\abell";
  // Supplies a real file key and valid salts. Its user password is then replaced by hand, since
  // Create would refuse the raw one.
  auto h = Make(kProfiles[3], "placeholder", "owner");
  ASSERT_TRUE(h);
  EncryptionParams p = h->params();
  // /U holds 32 bytes of hash, then the 8-byte validation salt and the 8-byte key salt. The first
  // salt serves to check the password, the second to derive the key that wraps the file key in
  // /UE.
  const std::string salts = p.U.substr(32, 16);
  auto check = Aes256PasswordHash(6, raw, salts.substr(0, 8), {});
  auto wrap = Aes256PasswordHash(6, raw, salts.substr(8, 8), {});
  ASSERT_TRUE(check && wrap);
  // The standard wraps the file key with a zero IV and no padding, so the 32-byte key gives
  // exactly the 32 bytes /UE must have.
  auto sealed = base::AesCbcEncrypt(*wrap, Bytes(16, '\0'), h->file_key(), false);
  ASSERT_TRUE(sealed);
  // /U and /UE must change together: the one makes the password pass, the other yields the file
  // key. The owner entries still belong to the old /U, which the standard mixes into the owner
  // hash, so "owner" is no use for opening this dictionary.
  p.U = *check + salts;
  p.UE = *sealed;
  auto opened = SecurityHandler::Open(p, kId, raw);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(opened->file_key(), h->file_key());
  EXPECT_FALSE(opened->opened_as_owner());
}

// The other direction: a file sealed with Create's dictionary, written by hand
// here, must open in qpdf with exactly the passwords we meant.
std::string Hex(std::string_view b) {
  // The hex form needs no escaping, whereas raw cipher bytes in a literal string could contain
  // parentheses or backslashes.
  std::string out = "<";
  out += base::HexLower(b);
  out += '>';
  return out;
}

std::string CfmName(CryptMethod m) {
  switch (m) {
    case CryptMethod::RC4:
      return "/V2";
    case CryptMethod::AESV2:
      return "/AESV2";
    case CryptMethod::AESV3:
      return "/AESV3";
    case CryptMethod::Identity:
      break;
  }
  return "/None";
}

// Both texts are searched for literally in qpdf's output, so the title must stay free of
// characters that a PDF literal string would escape.
const char kTitle[] = "Known title";
const char kContent[] = "0 0 1 rg 10 10 50 50 re f\n";

// Builds a one-page PDF whose content stream and title are encrypted by the handler. Object
// numbers are written out by hand and must agree in three places: the references, the order of the
// array, and the numbers given to EncryptStream and EncryptString.
std::string SealedPdf(const SecurityHandler& h, bool pdf2) {
  base::SeededRandom random(21);
  const EncryptionParams& p = h.params();
  const CryptFilterInfo& cf = p.crypt_filters.at("StdCF");
  // Encrypted before the objects are put together because the stream's /Length must count the
  // cipher text, which is longer than kContent under AES.
  const Bytes stream = h.EncryptStream(4, 0, kContent, random);
  std::string enc = "<< /Filter /Standard /V " + std::to_string(p.V) + " /R " +
                    std::to_string(p.R) + " /Length " + std::to_string(p.length_bits) + " /P " +
                    std::to_string(p.P) + " /StmF /StdCF /StrF /StdCF /CF << /StdCF << " +
                    "/AuthEvent /" + cf.auth_event + " /CFM " + CfmName(cf.method) + " /Length " +
                    std::to_string(cf.length_bytes) + " >> >> /O " + Hex(p.O) + " /U " + Hex(p.U);
  if (p.R >= 5) enc += " /OE " + Hex(p.OE) + " /UE " + Hex(p.UE) + " /Perms " + Hex(p.Perms);
  enc += " >>";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Title " + Hex(h.EncryptString(5, 0, kTitle, random)) + " >>",
      enc,
  };
  testing::PdfBuilder b(pdf2 ? "%PDF-2.0" : "%PDF-1.7", false);
  // The position in the array decides the object number: index 3 becomes object 4, the number the
  // stream was encrypted for. Inserting an object earlier would make revision 4 files
  // undecryptable.
  for (size_t i = 0; i < std::size(objects); ++i) b.Obj(static_cast<uint32_t>(i + 1), objects[i]);
  return b.CompleteXref("/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R /ID [" + Hex(kId) + Hex(kId) + "]",
                        testing::TableEol::kSpaceLf);
}

// Runs qpdf without a shell, so passwords reach it byte for byte; returns
// its exit status and standard output.
// The files the oracle runs exchange, in a folder of this run's own so that
// runs side by side never read each other's.
const testing::ScratchDir& OracleDir() {
  // Made on the first call and then kept, so all qpdf runs of this process share one folder.
  static const testing::ScratchDir dir("security-oracle");
  return dir;
}

// Forks, redirects the child's output to a file, replaces the child with qpdf and reads the file
// once it has ended. The status is 127 when qpdf could not be started and -1 when it did not exit
// normally. The next call overwrites the output file, so the text is returned as a copy.
std::pair<int, std::string> RunQpdf(std::vector<std::string> args) {
  const std::string out_path = OracleDir() / "qpdf_stdout.txt";
  args.insert(args.begin(), "qpdf");
  std::vector<char*> argv;
  // These pointers refer to the strings inside args, which therefore must not be changed or moved
  // before execvp. The list has to end in a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE* f = std::freopen(out_path.c_str(), "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    if (f != nullptr) execvp("qpdf", argv.data());
    // Reached when the redirection or execvp fails. _exit leaves without running exit handlers or
    // flushing buffers copied from the parent, which would otherwise repeat the test's own output.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, base::ReadWholeFile(out_path).value_or("")};
}

TEST(SecurityHandlerOracle, QpdfOpensCreatedFilesWithThePasswords) {
  if (RunQpdf({"--version"}).first != 0) GTEST_SKIP() << "qpdf is not installed";
  const std::string in = OracleDir() / "sealed.pdf";
  const std::string out = OracleDir() / "opened.pdf";
  struct Case {
    std::string password;
    bool strong_only;
  };
  // strong_only marks passwords that PDFDocEncoding cannot represent; Create refuses them for the
  // revision 4 profiles, so they are skipped there.
  const Case cases[] = {
      {"Correct horse 42!", false},
      {"caf\u00e9 \u00fcber \u20ac", false},
      {"\u043f\u0430\u0440\u043e\u043b\u044c \u03ba\u03c9\u03b4\u03b9\u03ba\u03cc\u03c2", true},
      {"\u5bc6\u7801 \U0001F511", true},
      {std::string(130, 'L'), false},
  };
  for (const Profile& pr : kProfiles) {
    for (const Case& c : cases) {
      if (c.strong_only && pr.method != CryptMethod::AESV3) continue;
      SCOPED_TRACE(std::string(pr.name) + ": " + base::Quote(c.password));
      // The owner password differs at its start, not its end: for the 130 letters, a suffix would
      // be lost when the password is cut to 32 or 127 bytes, and both roles would then share one
      // password.
      auto h = Make(pr, c.password, "owner " + c.password, -1321);
      ASSERT_TRUE(h) << h.error().text();
      ASSERT_TRUE(base::WriteWholeFile(in, SealedPdf(*h, pr.pdf2), 0644));
      for (bool owner : {false, true}) {
        const std::string pw = (owner ? "owner " : "") + c.password;
        auto shown = RunQpdf({"--password=" + pw, "--show-encryption", in});
        EXPECT_EQ(shown.first, 0);
        EXPECT_NE(shown.second.find(owner ? "Supplied password is owner password"
                                          : "Supplied password is user password"),
                  std::string::npos)
            << shown.second;
        EXPECT_NE(shown.second.find("P = -1321"), std::string::npos);
      }
      // Uncompressed streams let the page content be found as plain text in the rewritten file.
      EXPECT_EQ(
          RunQpdf({"--password=" + c.password, "--decrypt", "--stream-data=uncompress", in, out})
              .first,
          0);
      const std::string plain = base::ReadWholeFile(out).value_or("");
      EXPECT_NE(plain.find(std::string("(") + kTitle + ")"), std::string::npos);
      EXPECT_NE(plain.find(kContent), std::string::npos);
      // 2 is the exit status qpdf uses for errors, and a wrong password is one; checking the exact
      // number keeps a qpdf that failed to start, 127, from passing.
      EXPECT_EQ(RunQpdf({"--password=not it", "--check", in}).first, 2);
    }
  }
}

}  // namespace
}  // namespace brisven::pdfcore
