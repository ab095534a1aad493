// Input checks and the file digests of the receipt.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/base/file.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pkg/pdf/damage_warning.h"
#include "engine/pkg/pdf/hash.h"
#include "engine/pkg/pdf/pdf.h"

namespace brisven::pdf {
namespace {

std::string FormatMB(double mb) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", mb);
  return buf;
}

}  // namespace

// Checks run from cheap to costly: file status, size, header bytes, then a full open and
// validation by the toolkit. The first failure returns its error, and warnings are added to the
// receipt only once all of these checks have passed.
base::Status Processor::validateInput(receipt::Receipt& r) {
  struct stat st {};
  if (::stat(inputPath.c_str(), &st) != 0) {
    if (errno == ENOENT) return base::Fail("input file does not exist: " + inputPath);
    return base::Wrapf("failed to access input file", base::SystemError("stat", inputPath, errno));
  }
  if (S_ISDIR(st.st_mode)) return base::Fail("input path is a directory: " + inputPath);
  const double size_mb = static_cast<double>(st.st_size) / 1024 / 1024;
  // The limit itself is allowed: with MaxInputMB at 10, a file of 10485760 bytes passes and one
  // more byte fails.
  if (size_mb > static_cast<double>(options.MaxInputMB)) {
    return base::Fail("input file too large: " + FormatMB(size_mb) +
                      " MB (limit: " + std::to_string(options.MaxInputMB) + " MB)");
  }
  const int fd = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return base::Wrapf("failed to open input file", base::SystemError("open", inputPath, errno));
  }
  char header[5] = {0, 0, 0, 0, 0};
  ssize_t n;
  do {
    // A file shorter than five bytes leaves zeros in the buffer, so the comparison below rejects
    // it.
    n = ::read(fd, header, sizeof header);
  } while (n < 0 && errno == EINTR);
  // Saved here because close may overwrite errno.
  const int read_errno = errno;
  ::close(fd);
  if (n < 0) {
    return base::Wrapf("failed to read file header",
                       base::SystemError("read", inputPath, read_errno));
  }
  if (n == 0) return base::Wrapf("failed to read file header", base::Error("EOF"));
  if (std::memcmp(header, "%PDF-", 5) != 0) {
    return base::Fail("file is not a valid PDF (invalid header)");
  }

  auto doc = pdfcore::OpenDocument(inputPath);
  if (!doc) {
    const std::string& t = doc.error().text();
    // The reason is told apart by words in the toolkit's message, so rewording it there changes
    // which error appears here.
    if (t.find("unsupported") != std::string::npos || t.find("feature") != std::string::npos) {
      return base::Wrapf("PDF uses unsupported features", doc.error());
    }
    return base::Wrapf("PDF is corrupted or invalid", doc.error());
  }
  if (auto again = pdfcore::Validate(**doc); !again) {
    if (again.error().text().find("unsupported") != std::string::npos) {
      return base::Wrapf("PDF validation failed (unsupported)", again.error());
    }
    return base::Wrapf("PDF validation failed", again.error());
  }
  // Reading repairs what it can; the receipt says so, and the working file
  // is rewritten so that even a plain copy carries the repair.
  if (auto message = DamageRepairedMessage((*doc)->repairs())) {
    r.AddWarning("W009", *message);
    inputRepaired = true;
  }
  // An encrypted input that opened and validated is accepted with a warning rather than refused.
  if ((*doc)->HasEncryptDictionary()) r.AddWarning("W004", "Input PDF is already encrypted");
  return {};
}

// The receipt is filled in only on success, so a failure leaves its InputSHA256 as it was.
base::Status Processor::computeInputHash(receipt::Receipt& r) const {
  HashResult h = HashFile(inputPath);
  if (h.Error) return base::Wrapf("failed to compute input hash", *h.Error);
  r.InputSHA256 = h.SHA256;
  return {};
}

// Reads the output back from its path, so it has to run after the output is fully written.
base::Status Processor::computeOutputHash(receipt::Receipt& r) const {
  HashResult h = HashFile(outputPath);
  if (h.Error) return base::Wrapf("failed to compute output hash", *h.Error);
  r.OutputSHA256 = h.SHA256;
  return {};
}

}  // namespace brisven::pdf
