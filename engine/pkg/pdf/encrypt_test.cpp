/*
 * Checks the encryption stage from permission bits and password generation up to the receipt
 * errors of Encrypt. The helper tests call the functions directly, with the system random source,
 * while the stage tests go through a local wrapper that builds a working document from a path.
 * Those use paths under /nonexistent, so they need no PDF and show which outcomes come before the
 * input is read.
 */
#include "engine/pkg/pdf/encrypt.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/pkg/pdf/operations.h"

namespace brisven::pdf {
namespace {

// The stage on a file of its own.
Outcome<EncryptionResult> Encrypt(const std::string& input, const std::string& output,
                                  bool reject_weak, const policy::EncryptionConfig& cfg,
                                  int64_t strong_revision) {
  WorkingDocument working(input);
  // The qualifier picks the stage rather than this wrapper, and the clock and random source take
  // their defaults.
  return pdf::Encrypt(working, output, reject_weak, cfg, strong_revision);
}

TEST(EncryptTest, PermissionValuesForAllEightCombinations) {
  struct Case {
    bool print, copy, modify;
    uint16_t value;
    int32_t p;
  };
  const Case cases[] = {
      {false, false, false, 0xF0C3, -3901}, {true, false, false, 0xF8C7, -1849},
      {false, true, false, 0xF2D3, -3373},  {true, true, false, 0xFAD7, -1321},
      {false, false, true, 0xF4EB, -2837},  {true, false, true, 0xFCEF, -785},
      {false, true, true, 0xF6FB, -2309},   {true, true, true, 0xFEFF, -257},
  };
  for (const auto& c : cases) {
    const uint16_t v = buildPermissions(c.print, c.copy, c.modify);
    EXPECT_EQ(v, c.value);
    // Going through int16_t extends the sign: 0xF0C3 is 61635 unsigned, and 61635 - 65536 = -3901.
    // A direct cast to int32_t would keep 61635.
    EXPECT_EQ(static_cast<int32_t>(static_cast<int16_t>(v)), c.p);
  }
}

TEST(EncryptTest, GeneratedPasswordsUseTheWholeAlphabetEvenly) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::map<char, int> counts;
  for (int i = 0; i < 2000; ++i) {
    const std::string pw = generateRandomPassword(8).value();
    ASSERT_EQ(pw.size(), 8u);
    for (char c : pw) {
      ASSERT_NE(alphabet.find(c), std::string::npos);
      ++counts[c];
    }
  }
  EXPECT_EQ(counts.size(), 62u);
  // 16000 draws over 62 characters: about 258 each; a biased draw would
  // push the first characters far above the last ones.
  for (const auto& [c, n] : counts) {
    // The standard deviation is about 16, so both bounds sit over five deviations from 258 and an
    // even draw fails very rarely.
    EXPECT_GT(n, 170) << c;
    EXPECT_LT(n, 350) << c;
  }
}

TEST(EncryptTest, NoLengthGivesAnEmptyPassword) {
  for (int length : {0, -1}) EXPECT_EQ(generateRandomPassword(length).value(), "");
}

TEST(EncryptTest, ProfilesMapToCipherSettings) {
  struct Case {
    std::string profile;
    int64_t strong_revision;
    bool aes;
    int bits;
    int aes256_revision;  // 5 (the toolkit's default) unless the option reaches it
    bool warns;
  };
  // The compat and legacy rows pass 6 yet expect 5, as the option must not leak out of the strong
  // branch. The "other" row pins the fallback for unknown names.
  const Case cases[] = {
      {"strong", 5, true, 256, 5, false}, {"strong", 6, true, 256, 6, false},
      {"", 6, true, 256, 6, false},       {"auto", 5, true, 256, 5, false},
      {"compat", 6, true, 128, 5, false}, {"legacy", 6, false, 128, 5, true},
      {"other", 5, true, 256, 5, false},
  };
  for (const auto& c : cases) {
    policy::EncryptionConfig cfg;
    cfg.Enabled = true;
    cfg.UserPassword = "u";
    cfg.OwnerPassword = "o";
    cfg.CryptoProfile = c.profile;
    auto out = buildEncryptionConfig(cfg, c.strong_revision).value();
    EXPECT_EQ(out.settings.use_aes, c.aes) << c.profile;
    EXPECT_EQ(out.settings.key_length, c.bits) << c.profile;
    EXPECT_EQ(out.settings.aes256_revision, c.aes256_revision) << c.profile;
    EXPECT_EQ(out.settings.owner_password, "o");
    // Fatal on a mismatch, because the checks below index the first warning.
    ASSERT_EQ(out.warnings.size(), c.warns ? 1u : 0u) << c.profile;
    if (c.warns) {
      EXPECT_EQ(out.warnings[0].Code, "W001");
      EXPECT_EQ(out.warnings[0].Message,
                "Using RC4-128 (legacy). Consider 'strong' or 'compat' for better security.");
    }
  }
}

TEST(EncryptTest, EmptyOwnerPasswordIsGenerated) {
  policy::EncryptionConfig cfg;
  cfg.Enabled = true;
  cfg.UserPassword = "u";
  auto a = buildEncryptionConfig(cfg, 5).value();
  auto b = buildEncryptionConfig(cfg, 5).value();
  EXPECT_EQ(a.settings.owner_password.size(), 8u);
  // Two draws from 62^8, about 2.2e14 passwords, are practically certain to differ.
  EXPECT_NE(a.settings.owner_password, b.settings.owner_password);
}

TEST(EncryptTest, WeakProfileRefusedUnderRejectWeakCrypto) {
  for (const std::string profile : {"compat", "legacy"}) {
    policy::EncryptionConfig cfg;
    cfg.Enabled = true;
    cfg.UserPassword = "u";
    cfg.CryptoProfile = profile;
    // Reading the missing input would give another error, so the expected text also proves that
    // the refusal comes first.
    auto [result, err] = Encrypt("/nonexistent/in.pdf", "/nonexistent/out.pdf", true, cfg, 5);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "weak crypto profile '" + profile + "' rejected");
    // Callers can recognise the refusal by its type instead of by its text.
    ASSERT_NE(err->Find<WeakCryptoError>(), nullptr);
    ASSERT_TRUE(result.Error);
    EXPECT_EQ(result.Error->Code, "E012");
    EXPECT_EQ(result.Error->Message,
              "Weak crypto profile '" + profile + "' rejected by engine option");
    EXPECT_EQ(result.Error->Details->at("crypto_profile"), profile);
    EXPECT_FALSE(result.Success);
  }
}

TEST(EncryptTest, DisabledDoesNothing) {
  // Relies on Enabled being false by default. reject_weak is on in the call below, but the
  // disabled check comes before it.
  policy::EncryptionConfig cfg;
  auto [result, err] = Encrypt("/nonexistent/in.pdf", "/nonexistent/out.pdf", true, cfg, 5);
  EXPECT_FALSE(err);
  EXPECT_TRUE(result.Success);
}

TEST(EncryptTest, ToolkitFailureCarriesProfileLabel) {
  policy::EncryptionConfig cfg;
  cfg.Enabled = true;
  cfg.UserPassword = "u";
  // With no profile set and reject_weak off, the run gets as far as the input file, which does not
  // exist.
  auto [result, err] = Encrypt("/nonexistent/in.pdf", "/nonexistent/out.pdf", false, cfg, 5);
  ASSERT_TRUE(err);
  ASSERT_TRUE(result.Error);
  EXPECT_EQ(result.Error->Code, "E004");
  EXPECT_EQ(result.Error->Message, "PDF encryption failed: " + err->text());
  EXPECT_EQ(result.Error->Details->at("crypto_profile"), "strong (default)");
}

}  // namespace
}  // namespace brisven::pdf
