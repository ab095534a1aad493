#include "engine/pdfcore/ops/encrypt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/base/file.h"
#include "engine/base/file_replacement.h"
#include "engine/pdfcore/file/pdf_version.h"
#include "engine/pdfcore/ops/developer_extension.h"
#include "engine/pdfcore/security/standard_security.h"
#include "engine/pdfcore/unsupported.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/write_document.h"

namespace brisven::pdfcore {
namespace {

base::Result<CryptMethod> MethodFor(const EncryptSettings& s) {
  if (s.use_aes && s.key_length == 256) return CryptMethod::AESV3;
  if (s.use_aes && s.key_length == 128) return CryptMethod::AESV2;
  if (!s.use_aes && s.key_length == 128) return CryptMethod::RC4;
  return FailUnsupported("encryption settings: " + std::string(s.use_aes ? "AES" : "RC4") +
                         " with a " + std::to_string(s.key_length) + "-bit key");
}

base::Status CheckAes256Revision(const EncryptSettings& s) {
  if (s.aes256_revision == 5 || s.aes256_revision == 6) return {};
  return FailUnsupported("encryption settings: AES-256 revision " +
                         std::to_string(s.aes256_revision));
}

}  // namespace

base::Result<int> EncryptFile(const std::string& input_path, const std::string& output_path,
                              const EncryptSettings& settings, const base::Clock& clock,
                              base::RandomSource& random, std::unique_ptr<Document> in_hand,
                              std::string* output_sha256) {
  auto method = MethodFor(settings);
  if (!method) return base::Fail(method.error());
  if (auto st = CheckAes256Revision(settings); !st) return base::Fail(st.error());

  // An unreadable input is reported as such, ahead of any trouble with the
  // output.
  const int in = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::Fail(base::SystemError("open", input_path, errno));
  struct stat in_stat {};
  const bool stat_ok = ::fstat(in, &in_stat) == 0;
  const int stat_err = errno;
  ::close(in);
  if (!stat_ok) return base::Fail(base::SystemError("stat", input_path, stat_err));

  // Made before the document is read, so that an unwritable output is
  // reported ahead of any trouble with the document. Written in full and
  // renamed over the output only on success: a failure never costs a file
  // that was already at the output path (which may be the original input).
  auto out = base::FileReplacement::Create(output_path, base::DocumentFileMode());
  if (!out) return base::Fail(out.error());
  out->WriteInLargePieces();
  if (output_sha256 != nullptr) out->StartDigest();

  auto doc = in_hand ? base::Result<std::unique_ptr<Document>>(std::move(in_hand))
                     : OpenDocumentHeld(input_path);
  if (!doc) return base::Fail(doc.error());
  if ((*doc)->HasEncryptDictionary()) return base::Fail("document is already encrypted");

  const std::optional<PdfVersion> version = DeclaredVersion(**doc);
  const bool pdf2 = version && *version >= PdfVersion{2, 0};
  if (pdf2 && *method != CryptMethod::AESV3) {
    return base::Fail("a PDF 2.0 document can only be encrypted with AES-256");
  }

  NewEncryptionRequest request;
  request.method = *method;
  request.revision6 = *method == CryptMethod::AESV3 && (pdf2 || settings.aes256_revision == 6);
  if (request.revision6 && !pdf2) DeclareAdobeExtension(**doc, kAdobeExtensionLevelRevision6);
  request.user_password = settings.user_password;
  request.owner_password = settings.owner_password;
  // /P is the 16 permission bits widened as a signed number.
  request.permissions = static_cast<int16_t>(settings.permissions);

  DocumentWriteOptions options;
  // A file that kept a classic table is read by tools that may know
  // nothing newer; everything else gets the compact form.
  options.config.object_streams = (*doc)->uses_xref_streams();
  options.input_size = static_cast<uint64_t>(in_stat.st_size);
  options.new_security = [&request, &random](std::string_view first_id) {
    return SecurityHandler::Create(request, first_id, random);
  };
  if (auto st = WriteDocumentInto(**doc, *out, options, clock, random); !st) {
    return base::Fail(st.error());
  }
  if (auto st = out->Commit(); !st) return base::Fail(st.error());
  if (output_sha256 != nullptr) *output_sha256 = out->digest().value_or("");
  if (*method != CryptMethod::AESV3) return 4;
  return request.revision6 ? 6 : 5;
}

}  // namespace brisven::pdfcore
