// Reads values from PDF bytes into the object model, holding each as the
// model defines: integers, repaired reals, names with #xx decoded, literal
// strings as written, hex strings normalised (absent when invalid), null,
// true and false in any letter case, and streams with their /Length
// repaired when it does not match the data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/base/error.h"
#include "engine/pdfcore/object.h"
#include "engine/pdfcore/syntax/lexer.h"

namespace brisven::pdfcore::syntax {

// The integer an indirect /Length refers to, or nullopt when it refers to
// nothing usable.
using LengthResolver = std::function<std::optional<int64_t>(Ref)>;

// One direct value (no "obj" wrapper, no stream) starting at `pos`. A value
// that cannot be read is an error: an unterminated string, a bad name, an
// unknown keyword, nesting beyond the limit, a missing closing bracket.
// Values that are merely malformed (a number that does not parse, a hex
// string with foreign characters) come back as absent. `end`, when given,
// receives the offset just past the value.
base::Result<Object> ParseDirect(std::string_view data, size_t pos, size_t* end = nullptr);

// "num gen obj" at `pos` (white space before it allowed), or nullopt.
struct ObjectHeader {
  Ref ref;
  size_t body = 0;  // offset just past "obj"
};
std::optional<ObjectHeader> ReadObjectHeader(std::string_view data, size_t pos);

struct IndirectObject {
  Ref ref;
  Object value;    // absent for null and for an empty body
  size_t end = 0;  // just past endobj, or past the value when endobj is missing
};

// Where stream data starts after the "stream" keyword: past CR LF or LF (or
// a lone CR), with stray spaces before the line end tolerated.
size_t StreamDataStart(std::string_view data, size_t after_keyword);

// Whether the keyword "endstream" follows `pos`, after white space.
bool EndstreamFollows(std::string_view data, size_t pos);

// The indirect object at `pos`. Stream data stays a view into `data`, kept
// alive by `keep`. An indirect /Length is looked up through `length`.
base::Result<IndirectObject> ParseIndirectObject(std::string_view data, size_t pos,
                                                 const std::shared_ptr<const void>& keep,
                                                 const LengthResolver& length);

}  // namespace brisven::pdfcore::syntax
