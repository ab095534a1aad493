// How each revision of the standard security handler turns a UTF-8 password
// into the bytes its algorithms hash. Readers only agree on a file whose keys
// came from exactly these bytes, so the writer refuses a password it cannot
// represent rather than produce a file nobody opens.
#pragma once

#include <cstdint>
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

// The byte strings to try when opening a file: the prepared form first, then
// the bytes as given (cut to 127 bytes for revisions 5 and 6) when they differ
// or preparation fails, since some writers skip the preparation.
std::vector<std::string> PasswordCandidates(int64_t revision, std::string_view utf8);

}  // namespace brisven::pdfcore
