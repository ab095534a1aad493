#include "engine/pdfcore/ops/encrypt_file.h"

namespace brisven::pdfcore {

// The encrypt-a-file operation is built on the document writer, which has
// not landed in this build; refusing keeps a policy that asks for
// encryption from producing an unprotected file.
base::Status EncryptFile(const std::string&, const std::string&, const EncryptSettings&,
                         const base::Clock&, base::RandomSource&) {
  return base::Fail("encryption is not available in this build");
}

}  // namespace brisven::pdfcore
