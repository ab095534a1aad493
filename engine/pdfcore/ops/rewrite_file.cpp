/*
 * Opens the input document and passes it to WriteDocument with the caller's config and the input's
 * size; a failed open returns its error before any writing starts.
 */
#include "engine/pdfcore/ops/rewrite_file.h"

#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/write_document.h"

namespace brisven::pdfcore {

base::Status RewriteFile(const std::string& input_path, const std::string& output_path,
                         const WriteConfig& config, const base::Clock& clock,
                         base::RandomSource& random) {
  auto doc = OpenDocumentHeld(input_path);
  if (!doc) return base::Fail(doc.error());
  DocumentWriteOptions options;
  options.config = config;
  options.input_size = InputSizeOf(input_path);
  return WriteDocument(**doc, output_path, options, clock, random);
}

}  // namespace brisven::pdfcore
