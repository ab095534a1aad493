// How each revision of the standard security handler turns a UTF-8 password
// into the bytes its algorithms hash. Readers only agree on a file whose keys
// came from exactly these bytes, so the writer refuses a password it cannot
// represent rather than produce a file nobody opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace brisven::pdfcore {

// Revisions 5 and 6 hash at most this many bytes of the prepared password.
inline constexpr size_t kMaxAes256PasswordBytes = 127;

// Revisions 2 to 4: PDFDocEncoding (the algorithms pad or cut to 32 bytes).
// `role` ("user", "owner") starts the error text.
base::Result<std::string> PrepareLegacyPassword(std::string_view utf8, std::string_view role);

// Revisions 5 and 6: SASLprep (RFC 4013, unassigned code points allowed as in
// a query), UTF-8, cut to 127 bytes.
base::Result<std::string> PrepareAes256Password(std::string_view utf8, std::string_view role);

// What SASLprep does to a character that a reader hashing the password as
// typed would keep.
enum class SaslprepChange {
  MappedToSpace,  // a non-ASCII space becomes U+0020
  Removed,        // mapped to nothing (soft hyphen, zero-width joiner, ...)
  Normalised,     // NFKC: compatibility forms, ligatures, composition
};

struct SaslprepChangeAt {
  size_t character = 0;  // position among the password's characters, from 1
  SaslprepChange kind = SaslprepChange::Normalised;
};

// The first character at which the SASLprep form of `utf8` departs from
// the text as given, and how; nullopt when SASLprep leaves it as it is, or
// refuses it (PrepareAes256Password reports the refusal).
std::optional<SaslprepChangeAt> FirstSaslprepChange(std::string_view utf8);

// The byte strings to try when opening a file: the prepared form first, then
// the bytes as given (cut to 127 bytes for revisions 5 and 6) when they differ
// or preparation fails, since some writers skip the preparation.
std::vector<std::string> PasswordCandidates(int64_t revision, std::string_view utf8);

}  // namespace brisven::pdfcore
