/*
 * Turns the policy's encryption section into toolkit settings and encrypts the working document
 * into the output file. Encrypt resolves the profile name, refuses weak profiles when told to, has
 * buildEncryptionConfig fill in passwords, cipher and permissions, and hands those to
 * pdfcore::EncryptFile. The revision that call returns decides whether a password warning joins
 * the result. A failure is reported twice, as a receipt error in the result and as the error value
 * beside it.
 */
#include "engine/pkg/pdf/encrypt.h"

#include <array>

#include "engine/pkg/pdf/operations.h"
#include "engine/pkg/receipt/codes.h"

namespace brisven::pdf {
namespace {

constexpr std::string_view kPasswordAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Empty and "auto" both mean strong. Other names pass through unchanged, even unknown ones, which
// buildEncryptionConfig then sends to its AES-256 branch.
std::string ResolveProfile(const std::string& profile) {
  return profile.empty() || profile == "auto" ? "strong" : profile;
}

// Control characters and 0x7F count as outside too, while an empty password does not. In UTF-8 an
// é is 0xC3 0xA9, so its first byte already decides.
bool HasCharacterOutsidePrintableAscii(std::string_view password) {
  for (unsigned char c : password) {
    if (c < 0x20 || c > 0x7E) return true;
  }
  return false;
}

// Below revision 6 readers disagree on non-ASCII passwords: under revision 4
// some hash the UTF-8 bytes instead of PDFDocEncoding, and under revision 5
// some accept only ASCII. A generated owner password is always ASCII.
std::optional<receipt::Warning> PortabilityWarning(int revision,
                                                   const pdfcore::EncryptSettings& settings) {
  if (revision >= 6) return std::nullopt;
  if (!HasCharacterOutsidePrintableAscii(settings.user_password) &&
      !HasCharacterOutsidePrintableAscii(settings.owner_password)) {
    return std::nullopt;
  }
  return receipt::Warning{receipt::code::kNonAsciiPassword,
                          receipt::WarningMessage(receipt::code::kNonAsciiPassword) +
                              " (use the strong profile with strong_revision=6)"};
}

}  // namespace

// Print must come first because it assigns the whole value, where copy and modify OR their bits
// in; placed later it would erase them. Print with copy gives 0xF8C7 | 0x0210 = 0xFAD7.
uint16_t buildPermissions(bool allow_print, bool allow_copy, bool allow_modify) {
  uint16_t p = 0xF0C3;
  if (allow_print) p = 0xF8C7;
  if (allow_copy) p |= 0x0210;
  if (allow_modify) p |= 0x0428;
  return p;
}

base::Result<std::string> generateRandomPassword(int length, base::RandomSource& random) {
  std::string out;
  // Returns before the cast below, which would turn a negative length into a huge reserve.
  if (length <= 0) return out;
  out.reserve(static_cast<size_t>(length));
  // Dropped bytes can leave a round short, so buffers are drawn until the length is reached.
  while (static_cast<int>(out.size()) < length) {
    std::array<uint8_t, 32> buf{};
    random.Fill(buf);
    for (uint8_t b : buf) {
      // 248 = 4 * 62: bytes at or above it are dropped so every character
      // is equally likely.
      if (b >= 248 || static_cast<int>(out.size()) >= length) continue;
      // Byte 247 gives index 61, the final '9'; 248 would have wrapped round to index 0.
      out.push_back(kPasswordAlphabet[b % 62]);
    }
  }
  return out;
}

base::Result<EncryptionConfigOutcome> buildEncryptionConfig(const policy::EncryptionConfig& cfg,
                                                            int64_t strong_revision,
                                                            base::RandomSource& random) {
  EncryptionConfigOutcome out;
  out.settings.user_password = cfg.UserPassword;
  if (!cfg.OwnerPassword.empty()) {
    out.settings.owner_password = cfg.OwnerPassword;
  } else {
    auto generated = generateRandomPassword(8, random);
    if (!generated) return base::Wrapf("failed to generate owner password", generated.error());
    out.settings.owner_password = std::move(*generated);
  }
  const std::string profile = ResolveProfile(cfg.CryptoProfile);
  if (profile == "compat") {
    out.settings.use_aes = true;
    out.settings.key_length = 128;
  } else if (profile == "legacy") {
    out.settings.use_aes = false;
    out.settings.key_length = 128;
    // compat gets no warning here, although reject_weak makes Encrypt refuse both profiles.
    out.warnings.push_back(
        {receipt::code::kWeakProfile,
         "Using RC4-128 (legacy). Consider 'strong' or 'compat' for better security."});
  } else {
    out.settings.use_aes = true;
    out.settings.key_length = 256;
    // The option reaches only this branch; the other two leave the field at its default.
    out.settings.aes256_revision = static_cast<int>(strong_revision);
  }
  out.settings.permissions = buildPermissions(cfg.AllowPrint, cfg.AllowCopy, cfg.AllowModify);
  return out;
}

Outcome<EncryptionResult> Encrypt(WorkingDocument& working, const std::string& output_path,
                                  bool reject_weak, const policy::EncryptionConfig& cfg,
                                  int64_t strong_revision, const base::Clock& clock,
                                  base::RandomSource& random) {
  EncryptionResult result;
  // A disabled stage succeeds without touching either file.
  if (!cfg.Enabled) {
    result.Success = true;
    return {result, std::nullopt};
  }
  const std::string profile = ResolveProfile(cfg.CryptoProfile);
  // Checked before a password is drawn or a file is opened, so a refusal writes nothing.
  if (reject_weak && (profile == "compat" || profile == "legacy")) {
    result.Error = receipt::Error{receipt::code::kWeakCryptoRefused,
                                  "Weak crypto profile '" + profile + "' rejected by engine option",
                                  receipt::DetailsMap{{"crypto_profile", profile}}};
    return {result, base::Error::Carrying("weak crypto profile '" + profile + "' rejected",
                                          WeakCryptoError{profile})};
  }
  auto config = buildEncryptionConfig(cfg, strong_revision, random);
  if (!config) {
    result.Error =
        receipt::Error{receipt::code::kEncryptionFailed,
                       "Failed to build encryption config: " + config.error().text(), std::nullopt};
    return {result, config.error()};
  }
  result.Warnings = config->warnings;
  // Without the document in hand the encryption reads the file.
  std::unique_ptr<pdfcore::Document> held = working.TakeHeld();
  // With a held document the plain path is enough. Otherwise ReadablePath can fail, and its error
  // then skips EncryptFile and surfaces through revision.
  auto input = held ? base::Result<std::string>(working.path()) : working.ReadablePath();
  auto revision = !input ? base::Result<int>(base::Fail(input.error()))
                         : pdfcore::EncryptFile(*input, output_path, config->settings, clock,
                                                random, std::move(held), &result.OutputSHA256);
  if (!revision) {
    // The label keeps the configured spelling, so a defaulted profile can be told from an explicit
    // "strong".
    const std::string label = cfg.CryptoProfile.empty() || cfg.CryptoProfile == "auto"
                                  ? "strong (default)"
                                  : cfg.CryptoProfile;
    result.Error = receipt::Error{receipt::code::kEncryptionFailed,
                                  "PDF encryption failed: " + revision.error().text(),
                                  receipt::DetailsMap{{"crypto_profile", label}}};
    return {result, revision.error()};
  }
  // Has to follow the encryption, because it depends on the revision that EncryptFile returned.
  if (auto w = PortabilityWarning(*revision, config->settings)) result.Warnings.push_back(*w);
  result.Success = true;
  return {result, std::nullopt};
}

}  // namespace brisven::pdf
