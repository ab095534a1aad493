// Conversions between the held forms of names and strings and the bytes
// they stand for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brisven::pdfcore::syntax {

// The bytes of a name as written after the slash, each # and two hex digits
// replaced by the byte. nullopt when a # lacks its two digits or the name
// would contain a NUL byte.
std::optional<std::string> DecodeName(std::string_view raw);

// A name's bytes as they must be written after the slash: #xx for bytes
// outside ! to ~, for the delimiters and for # itself.
std::string EncodeName(std::string_view bytes);
// The same, appended to `out`.
void AppendEncodedName(std::string& out, std::string_view bytes);

// The bytes a literal string denotes, from its held form (escapes and line
// ends interpreted as the syntax defines).
std::string UnescapeLiteral(std::string_view held);

// How a literal string holds a line feed: as backslash n, or as the byte
// itself (a raw line feed reads back as a line feed; only a raw carriage
// return would not).
enum class LineFeed { kEscaped, kRaw };

// A held literal string for `bytes`: backslash b t n f r for 08 09 0A 0C 0D
// (0A as is with LineFeed::kRaw), a backslash before each parenthesis and
// backslash, every other byte as is.
std::string EscapeLiteral(std::string_view bytes, LineFeed line_feed = LineFeed::kEscaped);

// The digits between < and >: white space removed, letters upper case, a 0
// appended to an odd count. nullopt when anything else is there.
std::optional<std::string> NormaliseHex(std::string_view raw);

// The bytes of held hex digits (even count, upper or lower case).
std::string DecodeHexDigits(std::string_view digits);

// Decoded text bytes of a String or HexString value's held form.
std::string StringBytes(std::string_view held, bool hex);

}  // namespace brisven::pdfcore::syntax
