// Text helpers whose output is part of the product's interface: the %q
// quoting used in messages, Unicode white-space trimming, UTF-8 decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisven::base {

// Double-quoted text with backslash escapes: \" \\ \a \b \f \n \r \t \v,
// \xHH for other control characters, U+007F and bytes that are not valid
// UTF-8, \uHHHH or \UHHHHHHHH for other non-printable characters.
std::string Quote(std::string_view s);

// Bytes of a user's text that a message quotes: a page range of 100 KB
// echoed whole would bury the message it belongs to.
inline constexpr size_t kMaxQuotedTextBytes = 200;

// Quote for a user's text inside a message: a text longer than
// kMaxQuotedTextBytes is cut at the last whole character within them and
// the quoted part followed by "... (N bytes)", N the whole text's length.
std::string QuoteForMessage(std::string_view s);

// Removes Unicode white space from both ends.
std::string_view TrimSpace(std::string_view s);

bool IsUnicodeSpace(char32_t c);

// Whether a code point is printable as it is in quoted text (letters, marks,
// numbers, punctuation, symbols and the ASCII space).
bool IsPrintable(char32_t c);

// Decodes one UTF-8 sequence at the start of `s`. Returns the code point and
// its length, or nullopt for an invalid or truncated sequence (overlongs and
// surrogates included).
struct DecodedRune {
  char32_t rune;
  size_t size;
};
std::optional<DecodedRune> DecodeUtf8(std::string_view s);

void AppendUtf8(std::string& out, char32_t c);

// Decimal integer: optional sign, one or more ASCII digits, within int64.
std::optional<int64_t> ParseDecimalInt64(std::string_view s);

// Lower-case hexadecimal of the bytes, two digits per byte.
std::string HexLower(std::string_view bytes);

}  // namespace brisven::base
