// Writes values as PDF syntax such that reading the text back gives the
// same held value: names re-escaped with #xx where needed, reals without
// exponent or loss, literal strings and hex digits as held.
#pragma once

#include <string>

#include "engine/pdfcore/object.h"

namespace brisven::pdfcore::syntax {

// Appends `v` to `out`. A stream is written as its dictionary (as held)
// followed by "stream", a line feed, its stored bytes, a line feed and
// "endstream"; an unresolved compressed object as its raw text.
void Serialize(const Object& v, std::string& out);

// Appends a dictionary as Serialize writes one.
void SerializeDict(const Dict& d, std::string& out);

std::string ToPdf(const Object& v);

}  // namespace brisven::pdfcore::syntax
