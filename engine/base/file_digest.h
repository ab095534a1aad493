// The SHA-256 of a whole file, streamed.
#pragma once

#include <string>

#include "engine/base/error.h"

namespace brisven::base {

// 64 lower-case hexadecimal digits. A directory fails as its read would.
Result<std::string> Sha256OfFile(const std::string& path);

}  // namespace brisven::base
