// The toolkit's encrypt-a-file operation: reads a document, writes it anew
// encrypted with the standard security handler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore {

struct EncryptSettings {
  std::string user_password;      // UTF-8
  std::string owner_password;     // UTF-8, never empty
  bool use_aes = true;            // false: RC4
  int key_length = 256;           // bits: 256 (AES only) or 128
  uint16_t permissions = 0xF0C3;  // low 16 bits of /P; written sign-extended
  // AES-256 only. 5: revision 5, or 6 for a PDF 2.0 document (which has no
  // revision 5). 6: revision 6 for every version; a document below 2.0 then
  // declares Adobe's extension level 8 of PDF 1.7, which brought it.
  int aes256_revision = 5;
};

// Writes `output_path` (permission 0666 less the umask) from `input_path`;
// returns the revision of the security handler written (/R).
// Refuses an input that already has an encryption dictionary and a PDF 2.0
// document with anything but AES-256. On failure nothing is left at
// `output_path` and a file that was there before is untouched.
// `in_hand`, when given, is the document `input_path` holds, already read
// and validated: it is written instead of the file being read again (and
// is changed and dropped in the process).
// `output_sha256`, when given, is set on success to the SHA-256 (lowercase
// hex) of the file committed at `output_path`, digested from the bytes as
// they were written; on failure it is left as it was.
base::Result<int> EncryptFile(const std::string& input_path, const std::string& output_path,
                              const EncryptSettings& settings,
                              const base::Clock& clock = base::SystemClock(),
                              base::RandomSource& random = base::SystemRandom(),
                              std::unique_ptr<Document> in_hand = nullptr,
                              std::string* output_sha256 = nullptr);

}  // namespace brisven::pdfcore
