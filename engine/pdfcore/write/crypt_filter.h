// A stream's own /Crypt filter, taken out when a plain document gets its
// first security handler.
#pragma once

#include <optional>

#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore::write {

// `stream_dict` without any /Crypt entry in its /Filter and without the
// matching slots of /DecodeParms (both keys go when nothing is left);
// nullopt when its chain has no /Crypt. A /Crypt filter chooses a crypt
// filter of the document's security handler, and a document that had none
// defines no crypt filters: what such a stream holds is its plain data,
// which the new handler's default method must then encrypt like any other.
std::optional<Dict> WithoutCryptFilter(Document& doc, const Dict& stream_dict);

}  // namespace brisven::pdfcore::write
