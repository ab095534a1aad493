#include "engine/pkg/pdf/working_document.h"

#include <filesystem>
#include <system_error>

#include "engine/pdfcore/validate/validate.h"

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

uint64_t WorkingDocument::FileSize() const {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path_, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

}  // namespace brisven::pdf
