/*
 * Fixed vectors tie SHA-256, MD5, RC4 and single-block AES to known answers, while CBC is held by
 * a round trip. The last test then takes the one-shot RC4 and CBC functions as the reference for
 * the streaming classes, which get the same data in pieces. Bad keys, initialization vectors and
 * ciphertext must come back as results that test false.
 */
#include "engine/base/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/text.h"

namespace brisven::base {
namespace {

TEST(CryptoTest, KnownDigests) {
  EXPECT_EQ(HexLower(Sha256Digest("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Updates of "a" and "bc" must give the digest of "abc", so state has to carry over between
  // calls.
  Sha256 streaming;
  streaming.Update("a");
  streaming.Update("bc");
  EXPECT_EQ(streaming.FinalHex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexLower(Md5Digest("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CryptoTest, Rc4KnownVector) {
  // RFC 6229-style check: key "Key", plaintext "Plaintext".
  EXPECT_EQ(HexLower(Rc4("Key", "Plaintext")), "bbf316e8d940af0ad3");
  // RC4 XORs the data with a keystream, so the same call with the same key undoes itself.
  EXPECT_EQ(Rc4("Key", Rc4("Key", "round trip")), "round trip");
}

TEST(CryptoTest, AesRoundTripAndPadding) {
  const std::string key(32, 'k');
  const std::string iv(16, 'i');
  auto enc = AesCbcEncrypt(key, iv, "hello world", true);
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->size(), 16u);
  auto dec = AesCbcDecrypt(key, iv, *enc, true);
  ASSERT_TRUE(dec);
  EXPECT_EQ(*dec, "hello world");
  // Five bytes are not a whole number of 16-byte blocks, and six bytes are not an AES key length
  // (16, 24 or 32).
  EXPECT_FALSE(AesCbcDecrypt(key, iv, "short", true));
  EXPECT_FALSE(AesCbcEncrypt("badkey", iv, "x", true));
  // FIPS-197 AES-128 vector.
  std::string k128, pt;
  for (int i = 0; i < 16; ++i) k128.push_back(static_cast<char>(i));
  for (int i = 0; i < 16; ++i) pt.push_back(static_cast<char>(i * 0x11));
  auto ecb = AesEcbEncrypt(k128, pt);
  ASSERT_TRUE(ecb);
  EXPECT_EQ(HexLower(*ecb), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

// Data cut into pieces at awkward places must encrypt exactly as it does
// whole: a lost or doubled partial block would corrupt every stream.
TEST(CryptoTest, PiecewiseCiphersMatchWholeData) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7 + 3));
  const std::string key32(32, 'k');
  const std::string key16(16, 'q');
  const std::string iv(16, 'i');
  struct Case {
    size_t size;
    std::vector<size_t> cuts;  // piece sizes; the rest is the last piece
  };
  // Sizes sit on and beside block edges. With the cuts 1, 15, 16, 17, 500 the second piece
  // completes a block, the fourth leaves one byte over, and 451 bytes remain for the last piece.
  const Case cases[] = {
      {0, {}},
      {15, {}},
      {16, {}},
      {17, {1}},
      {32, {16}},
      {1000, {1, 15, 16, 17, 500}},
      {1000, {0, 0, 999}},
      {48, {47}},
  };
  for (const std::string& key : {key32, key16}) {
    for (const Case& c : cases) {
      const std::string_view whole = std::string_view(data).substr(0, c.size);
      auto expected = AesCbcEncrypt(key, iv, whole, true);
      ASSERT_TRUE(expected);
      ASSERT_EQ(expected->size(), AesCbcEncryptor::CipherSize(c.size));
      auto enc = AesCbcEncryptor::Start(key, iv);
      ASSERT_TRUE(enc);
      std::string got(c.size + 32, '\0');
      size_t at = 0;
      std::string_view rest = whole;
      std::string rc4_got;
      // One stream serves all the pieces, because its keystream must go on where the previous
      // piece ended.
      Rc4Stream rc4(key);
      for (size_t cut : c.cuts) {
        auto n = enc->Update(rest.substr(0, cut), got.data() + at);
        ASSERT_TRUE(n);
        // The output moves on by what Update wrote, which need not be the piece's length: a first
        // piece of one byte completes no block.
        at += *n;
        std::string piece(rest.substr(0, cut));
        rc4.Apply(piece, piece.data());
        rc4_got += piece;
        rest.remove_prefix(cut);
      }
      auto n = enc->Update(rest, got.data() + at);
      ASSERT_TRUE(n);
      at += *n;
      std::string piece(rest);
      rc4.Apply(piece, piece.data());
      rc4_got += piece;
      auto last = enc->Finish(got.data() + at);
      ASSERT_TRUE(last);
      got.resize(at + *last);
      EXPECT_EQ(got, *expected) << "size " << c.size << " key " << key.size();
      EXPECT_EQ(rc4_got, Rc4(key, whole)) << "size " << c.size;
    }
  }
  EXPECT_FALSE(AesCbcEncryptor::Start("short", iv));
  EXPECT_FALSE(AesCbcEncryptor::Start(key32, "short"));
}

}  // namespace
}  // namespace brisven::base
