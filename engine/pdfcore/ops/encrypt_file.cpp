#include "engine/pdfcore/ops/encrypt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/base/file.h"
#include "engine/pdfcore/ops/developer_extension.h"
#include "engine/pdfcore/security/standard_security.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/validate/version.h"
#include "engine/pdfcore/write/write_document.h"

namespace brisven::pdfcore {
namespace {

base::Result<CryptMethod> MethodFor(const EncryptSettings& s) {
  if (s.use_aes && s.key_length == 256) return CryptMethod::AESV3;
  if (s.use_aes && s.key_length == 128) return CryptMethod::AESV2;
  if (!s.use_aes && s.key_length == 128) return CryptMethod::RC4;
  return base::Fail("unsupported encryption settings: " + std::string(s.use_aes ? "AES" : "RC4") +
                    " with a " + std::to_string(s.key_length) + "-bit key");
}

base::Status CheckAes256Revision(const EncryptSettings& s) {
  if (s.aes256_revision == 5 || s.aes256_revision == 6) return {};
  return base::Fail("unsupported encryption settings: AES-256 revision " +
                    std::to_string(s.aes256_revision));
}

mode_t ProcessUmask() {
  // The mask can only be read by setting it; files are created on the
  // engine's one thread, so putting it straight back is safe.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The permission bits the output ends up with: those of the file it
// replaces (as if that file had been truncated and rewritten), otherwise
// 0666 less the file-creation mask.
mode_t OutputMode(const std::string& output) {
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return 0666 & ~ProcessUmask();
}

// The file the document is written into before it replaces the output.
// Its name is unique beside the output: the obvious "<output>.tmp" is the
// pipeline's working file, which is the very input being read, and writing
// there would destroy it mid-read. Written in full and renamed over the
// output only on success, so a failure never costs a file that was already
// at the output path (which may be the original input itself).
class StagingFile {
 public:
  static base::Result<StagingFile> Reserve(const std::string& output) {
    std::string name = output + ".XXXXXX";
    const mode_t mode = OutputMode(output);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return base::Fail(base::SystemError("create", output, errno));
    // The writer gives its file the bits of the file it replaces, which is
    // this one: set them here so the output has them from the start.
    const bool ok = ::fchmod(fd, mode) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) {
      ::unlink(name.c_str());
      return base::Fail(base::SystemError("chmod", output, err));
    }
    return StagingFile(std::move(name), output);
  }

  StagingFile(StagingFile&& other) noexcept
      : path_(std::move(other.path_)),
        output_(std::move(other.output_)),
        done_(std::exchange(other.done_, true)) {}
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;
  StagingFile& operator=(StagingFile&&) = delete;
  ~StagingFile() {
    if (!done_) ::unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }

  base::Status MoveIntoPlace() {
    if (::rename(path_.c_str(), output_.c_str()) != 0) {
      return base::Fail(base::SystemError("replace", output_, errno));
    }
    done_ = true;
    return {};
  }

 private:
  StagingFile(std::string path, std::string output)
      : path_(std::move(path)), output_(std::move(output)) {}

  std::string path_;
  std::string output_;
  bool done_ = false;
};

}  // namespace

base::Result<int> EncryptFile(const std::string& input_path, const std::string& output_path,
                              const EncryptSettings& settings, const base::Clock& clock,
                              base::RandomSource& random) {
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

  auto staging = StagingFile::Reserve(output_path);
  if (!staging) return base::Fail(staging.error());

  auto doc = OpenDocument(input_path);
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
  if (auto st = WriteDocument(**doc, staging->path(), options, clock, random); !st) {
    return base::Fail(st.error());
  }
  if (auto st = staging->MoveIntoPlace(); !st) return base::Fail(st.error());
  if (*method != CryptMethod::AESV3) return 4;
  return request.revision6 ? 6 : 5;
}

}  // namespace brisven::pdfcore
