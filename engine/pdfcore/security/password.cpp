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
  const std::string input(utf8);
  char* out = nullptr;
  // Flags 0: normalisation and the bidirectional check on, unassigned code
  // points allowed (query semantics), so passwords with characters newer
  // than stringprep's Unicode 3.2 tables, such as emoji, stay usable.
  const int rc = stringprep_profile(input.c_str(), &out, "SASLprep", Stringprep_profile_flags(0));
  std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
  if (rc != STRINGPREP_OK || out == nullptr) {
    return base::Fail(std::string(role) + " password is refused by SASLprep: " +
                      stringprep_strerror(static_cast<Stringprep_rc>(rc)));
  }
  return CutTo127(std::string(out));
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
