#include "engine/base/crypto.h"

#include <gtest/gtest.h>

#include "engine/base/text.h"

namespace brisven::base {
namespace {

TEST(CryptoTest, KnownDigests) {
  EXPECT_EQ(HexLower(Sha256Digest("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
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

}  // namespace
}  // namespace brisven::base
