#include "engine/pkg/pdf/working_document.h"

#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/write_document.h"

namespace brisven::pdf {

base::Result<std::unique_ptr<pdfcore::Document>> WorkingDocument::Take() {
  if (rewrite_only_) Drop();
  return TakeForRewrite();
}

base::Result<std::unique_ptr<pdfcore::Document>> WorkingDocument::TakeForRewrite() {
  rewrite_only_ = false;
  if (held_) return std::move(held_);
  // A rewrite holds every object it writes, and the hashes walk them all.
  return pdfcore::OpenDocumentHeld(path_);
}

std::unique_ptr<pdfcore::Document> WorkingDocument::TakeHeld() {
  if (rewrite_only_) Drop();
  return std::move(held_);
}

void WorkingDocument::Keep(std::unique_ptr<pdfcore::Document> doc) {
  if (!hold_) return;
  held_ = std::move(doc);
  rewrite_only_ = false;
}

void WorkingDocument::KeepForRewrite(std::unique_ptr<pdfcore::Document> doc) {
  if (!hold_) return;
  held_ = std::move(doc);
  rewrite_only_ = true;
}

uint64_t WorkingDocument::FileSize() const { return pdfcore::InputSizeOf(path_); }

}  // namespace brisven::pdf
