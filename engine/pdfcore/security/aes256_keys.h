// The password hash of the AES-256 revisions: plain SHA-256 for revision 5
// (Adobe's extension level 3) and the iterated hash of ISO 32000-2
// Algorithm 2.B for revision 6. Passwords are prepared and cut to 127 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::pdfcore {

// The 32-byte hash of password, 8-byte salt and `udata` (the 48 bytes of /U
// for owner checks, empty for user checks).
base::Result<std::string> Aes256PasswordHash(int64_t revision, std::string_view password,
                                             std::string_view salt, std::string_view udata);

}  // namespace brisven::pdfcore
