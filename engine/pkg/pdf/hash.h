// File digests: SHA-256 of a whole file, streamed.
#pragma once

#include <optional>
#include <string>

#include "engine/base/error.h"

namespace brisven::pdf {

struct HashResult {
  std::string SHA256;
  std::optional<base::Error> Error;
};

// On failure the result's Error holds the error and SHA256 is empty.
HashResult HashFile(const std::string& path);

}  // namespace brisven::pdf
