// The file identifier's new element (the trailer's /ID).
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/clock.h"
#include "engine/pdfcore/object.h"

namespace brisven::pdfcore::write {

// 16 bytes: MD5 over the time of writing, the input's size and the values
// of the information dictionary (none for a document without one). Two
// writes of the same file at different instants get different values, so a
// reader can tell the versions apart while the first element stays the
// document's permanent identity.
std::string NewFileId(base::TimePoint now, uint64_t input_size, const Dict* info);

}  // namespace brisven::pdfcore::write
