// The toolkit's add-properties operation: adds text entries to the
// document-information dictionary and writes the whole document anew.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/write/config.h"

namespace brisven::pdfcore {

// Keys are entry names as given; values are UTF-8 text, stored as UTF-16BE
// text strings with a byte-order mark.
using PropertySet = std::map<std::string, std::string>;

// Properties computed from the document as it is about to be written (see
// DocumentWriteOptions::derived_info_entries). An error leaves them out.
using DerivedProperties = std::function<base::Result<PropertySet>(Document&)>;

// `properties` as information-dictionary entries, for a write that sets
// them itself (DocumentWriteOptions::info_entries). Refuses a key that a
// name cannot hold.
base::Result<Dict> InfoEntriesOf(const PropertySet& properties);

// Reads `input_path`, adds `properties` (replacing entries of the same key),
// and `derived` (computed last), and writes the document to `output_path` (which may be the same
// path) through a temporary file beside it, renamed into place only on success. On failure the file
// at `output_path` is unchanged and no temporary remains.
base::Status AddProperties(const std::string& input_path, const std::string& output_path,
                           const PropertySet& properties, const WriteConfig& config,
                           const base::Clock& clock = base::SystemClock(),
                           base::RandomSource& random = base::SystemRandom(),
                           const DerivedProperties& derived = nullptr);

// The same for a document already read, from a file of `input_size` bytes
// (it enters the new file identifier). `doc` is changed by the writing.
// On success: true when `doc` is now exactly what reading `output_path`
// back gives (a plain rewrite without object streams, see
// SettleAsWritten), so the next rewrite may start from it; false when it
// must be dropped and the file read instead.
base::Result<bool> AddPropertiesTo(Document& doc, uint64_t input_size,
                                   const std::string& output_path, const PropertySet& properties,
                                   const WriteConfig& config,
                                   const base::Clock& clock = base::SystemClock(),
                                   base::RandomSource& random = base::SystemRandom(),
                                   const DerivedProperties& derived = nullptr);

}  // namespace brisven::pdfcore
