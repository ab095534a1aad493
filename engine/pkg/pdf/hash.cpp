/*
 * Wraps the SHA-256 of a file in a HashResult that carries either the digest or the error.
 */
#include "engine/pkg/pdf/hash.h"

#include "engine/base/file_digest.h"

namespace brisven::pdf {

HashResult HashFile(const std::string& path) {
  HashResult result;
  auto digest = base::Sha256OfFile(path);
  if (digest) {
    result.SHA256 = std::move(*digest);
  } else {
    result.Error = digest.error();
  }
  return result;
}

}  // namespace brisven::pdf
