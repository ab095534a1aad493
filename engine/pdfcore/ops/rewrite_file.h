// The toolkit's rewrite operation: reads a document, with the repairs that
// reading and validation make, and writes it anew unchanged otherwise.
#pragma once

#include <string>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/pdfcore/write/config.h"

namespace brisven::pdfcore {

// Reads `input_path` and writes the document to `output_path` (which may be
// the same path) through a temporary file beside it, renamed into place only
// on success. On failure the file at `output_path` is unchanged and no
// temporary remains.
base::Status RewriteFile(const std::string& input_path, const std::string& output_path,
                         const WriteConfig& config, const base::Clock& clock = base::SystemClock(),
                         base::RandomSource& random = base::SystemRandom());

}  // namespace brisven::pdfcore
