#include "engine/pdfcore/security/password.h"

#include <stringprep.h>

#include <cstdlib>
#include <memory>

#include "engine/base/text.h"
#include "engine/pdfcore/security/pdf_doc_encoding.h"

namespace brisven::pdfcore {
namespace {

bool IsValidUtf8(std::string_view s) {
  while (!s.empty()) {
    auto r = base::DecodeUtf8(s);
    if (!r) return false;
    s.remove_prefix(r->size);
  }
  return true;
}

std::string CutTo127(std::string s) {
  if (s.size() > kMaxAes256PasswordBytes) s.resize(kMaxAes256PasswordBytes);
  return s;
}

// SASLprep of valid UTF-8 without a NUL (stringprep reads C strings); the
// error is libidn's reason for a refusal.
base::Result<std::string> Saslprep(const std::string& utf8) {
  char* out = nullptr;
  // Flags 0: normalisation and the bidirectional check on, unassigned code
  // points allowed (query semantics), so passwords with characters newer
  // than stringprep's Unicode 3.2 tables, such as emoji, stay usable.
  const int rc = stringprep_profile(utf8.c_str(), &out, "SASLprep", Stringprep_profile_flags(0));
  std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
  if (rc != STRINGPREP_OK || out == nullptr) {
    return base::Fail(stringprep_strerror(static_cast<Stringprep_rc>(rc)));
  }
  return std::string(out);
}

std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  while (!utf8.empty()) {
    auto r = base::DecodeUtf8(utf8);
    if (!r) break;
    out.push_back(r->rune);
    utf8.remove_prefix(r->size);
  }
  return out;
}

// How SASLprep treats one character on its own. A change that only shows
// in context (composition with the next character) reads as normalisation.
SaslprepChange KindOfChange(char32_t c) {
  std::string one;
  base::AppendUtf8(one, c);
  const base::Result<std::string> alone = Saslprep(one);
  if (alone && alone->empty()) return SaslprepChange::Removed;
  if (alone && *alone == " ") return SaslprepChange::MappedToSpace;
  return SaslprepChange::Normalised;
}

}  // namespace

base::Result<std::string> PrepareLegacyPassword(std::string_view utf8, std::string_view role) {
  if (!IsValidUtf8(utf8)) return base::Fail(std::string(role) + " password is not valid UTF-8");
  auto encoded = Utf8ToPdfDoc(utf8);
  if (!encoded) {
    return base::Fail(std::string(role) +
                      " password contains a character that cannot be encoded in PDFDocEncoding "
                      "for this cipher profile");
  }
  return *encoded;
}

base::Result<std::string> PrepareAes256Password(std::string_view utf8, std::string_view role) {
  if (!IsValidUtf8(utf8)) return base::Fail(std::string(role) + " password is not valid UTF-8");
  // stringprep works on NUL-terminated text; an embedded NUL is a control
  // character that SASLprep prohibits anyway.
  if (utf8.find('\0') != std::string_view::npos) {
    return base::Fail(std::string(role) + " password is refused by SASLprep: contains U+0000");
  }
  auto prepared = Saslprep(std::string(utf8));
  if (!prepared) {
    return base::Fail(std::string(role) +
                      " password is refused by SASLprep: " + prepared.error().text());
  }
  return CutTo127(std::move(*prepared));
}

std::optional<SaslprepChangeAt> FirstSaslprepChange(std::string_view utf8) {
  if (!IsValidUtf8(utf8) || utf8.find('\0') != std::string_view::npos) return std::nullopt;
  const base::Result<std::string> prepared = Saslprep(std::string(utf8));
  if (!prepared || *prepared == utf8) return std::nullopt;
  // The whole text is compared, not each character alone, because
  // normalisation can join neighbours ("e" and a combining accent).
  const std::u32string given = CodePoints(utf8);
  const std::u32string result = CodePoints(*prepared);
  size_t i = 0;
  while (i < given.size() && i < result.size() && given[i] == result[i]) ++i;
  // Output characters all come from input characters, so the input cannot
  // be a proper prefix of the output; the bound only keeps `i` in range.
  if (i == given.size()) --i;
  return SaslprepChangeAt{i + 1, KindOfChange(given[i])};
}

std::vector<std::string> PasswordCandidates(int64_t revision, std::string_view utf8) {
  const bool aes256 = revision >= 5;
  auto prepared = aes256 ? PrepareAes256Password(utf8, "the") : PrepareLegacyPassword(utf8, "the");
  std::string raw = aes256 ? CutTo127(std::string(utf8)) : std::string(utf8);
  std::vector<std::string> out;
  if (prepared) out.push_back(*prepared);
  if (!prepared || *prepared != raw) out.push_back(std::move(raw));
  return out;
}

}  // namespace brisven::pdfcore
