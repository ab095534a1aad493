// The toolkit's add-properties operation: adds text entries to the
// document-information dictionary and writes the whole document anew.
#pragma once

#include <map>
#include <string>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/pdfcore/write/config.h"

namespace brisven::pdfcore {

// Keys are entry names as given; values are UTF-8 text, stored as UTF-16BE
// text strings with a byte-order mark.
using PropertySet = std::map<std::string, std::string>;

// Reads `input_path`, adds `properties` (replacing entries of the same key),
// and writes the document to `output_path` (which may be the same path)
// through `output_path` + ".tmp", renamed into place only on success. On
// failure the file at `output_path` is unchanged and no temporary remains.
base::Status AddProperties(const std::string& input_path, const std::string& output_path,
                           const PropertySet& properties, const WriteConfig& config,
                           const base::Clock& clock = base::SystemClock(),
                           base::RandomSource& random = base::SystemRandom());

}  // namespace brisven::pdfcore
