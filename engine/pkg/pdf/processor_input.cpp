// Input checks and the file digests of the receipt.
#include <sys/stat.h>

#include <cerrno>

#include "engine/base/file.h"
#include "engine/pdfcore/file/signatures.h"
#include "engine/pdfcore/ops/stamp_text.h"
#include "engine/pdfcore/validate/pdfa_claim.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pkg/pdf/damage_warning.h"
#include "engine/pkg/pdf/hash.h"
#include "engine/pkg/pdf/processor.h"
#include "engine/pkg/pdf/rewrite_losses.h"
#include "engine/pkg/pdf/unsupported_words.h"
#include "engine/pkg/receipt/codes.h"

namespace brisven::pdf {

base::Status Processor::validateInput(receipt::Receipt& r, const DocumentRead& doc) {
  if (!doc) {
    if (SaysUnsupported(doc.error().text(), UnsupportedWords::kUnsupportedOrFeature)) {
      return base::Wrapf("PDF uses unsupported features", doc.error());
    }
    return base::Wrapf("PDF is corrupted or invalid", doc.error());
  }
  if (auto again = pdfcore::Validate(**doc); !again) {
    if (SaysUnsupported(again.error().text(), UnsupportedWords::kUnsupported)) {
      return base::Wrapf("PDF validation failed (unsupported)", again.error());
    }
    return base::Wrapf("PDF validation failed", again.error());
  }
  // Reading repairs what it can; the receipt says so, and the working file
  // is rewritten so that even a plain copy carries the repair.
  if (auto message = DamageRepairedMessage((*doc)->repairs())) {
    r.AddWarning(receipt::code::kInputRepaired, *message);
    inputRepaired = true;
  }
  if ((*doc)->HasEncryptDictionary())
    r.AddWarning(receipt::code::kUnsupportedFeatures, "Input PDF is already encrypted");
  // What the protections will cost is known from the input and the policy
  // alone, so it is told here, after the input's own warnings and before
  // any stage's: the order never depends on which stages run. An error
  // receipt drops these like every other warning.
  // The repair of a damaged input rewrites it too, even with no stage.
  const bool embeds_fonts =
      stampsVisibleLabel() && pdfcore::StampTextNeedsEmbeddedFonts(policy.Labels->Visible->Text);
  const Protections run{rewritesDocument() || inputRepaired, policy.Encryption.Enabled,
                        stampsVisibleLabel(), embeds_fonts};
  for (receipt::Warning& w : RewriteLossWarnings(!pdfcore::FindSignatures(**doc).empty(),
                                                 pdfcore::DeclaredPdfA(**doc), run)) {
    r.AddWarning(w.Code, w.Message);
  }
  return {};
}

// A device, FIFO or socket at the output path would be replaced by the
// rename (as root, /dev/null itself): refused before any work. A directory
// is left to the rename, which refuses it in turn.
base::Status Processor::checkOutputPath() const {
  struct stat st {};
  if (::lstat(outputPath.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return base::Fail("output path is not a regular file: " + outputPath);
  }
  return {};
}

// The working file is removed at the end of the run and rewritten by every
// stage: an input that is that file would be destroyed.
base::Status Processor::checkInputIsNotWorkingFile(const struct stat& input,
                                                   const std::string& working) const {
  struct stat st {};
  const bool same_file =
      ::stat(working.c_str(), &st) == 0 && st.st_dev == input.st_dev && st.st_ino == input.st_ino;
  if (inputPath == working || same_file) {
    return base::Fail("input file is the working file of the output: " + inputPath);
  }
  return {};
}

base::Status Processor::computeOutputHash(receipt::Receipt& r, const std::string& written) const {
  if (!written.empty()) {
    r.OutputSHA256 = written;
    return {};
  }
  HashResult h = HashFile(outputPath);
  if (h.Error) return base::Wrapf("failed to compute output hash", *h.Error);
  r.OutputSHA256 = h.SHA256;
  return {};
}

}  // namespace brisven::pdf
