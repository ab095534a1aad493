// Unicode to the single-byte WinAnsiEncoding the stamp font is declared with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisven::pdfcore {

// The byte for `c`: U+0000..U+00FF map to the byte of the same value (so
// U+0080..U+009F land on the encoding's specials, as users of that range
// expect); above that, the encoding's own characters (euro, typographic
// quotes and dashes, bullet, ellipsis, trade mark, ...). nullopt otherwise.
std::optional<uint8_t> WinAnsiByte(char32_t c);

// UTF-8 text as WinAnsiEncoding bytes; a character the encoding lacks, and
// any byte that is not valid UTF-8, becomes a blank.
std::string ToWinAnsi(std::string_view utf8);

// Whether ToWinAnsi would turn any of the text into blanks that are not in
// it: a character the encoding lacks, or a byte that is not valid UTF-8.
bool HasCharactersOutsideWinAnsi(std::string_view utf8);

}  // namespace brisven::pdfcore
