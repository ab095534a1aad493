// Splits PDF bytes into tokens. Tokens are views into the data; decoding
// (names, hex digits, numbers) is left to the caller so that the common
// case costs no allocation.
#pragma once

#include <cstddef>
#include <string_view>

namespace brisven::pdfcore::syntax {

enum class TokenType {
  End,         // no more data
  Number,      // text: the whole numeric token
  Name,        // text: the bytes after the slash, #xx not yet decoded
  String,      // text: between the outer parentheses, as written
  HexString,   // text: between < and >, as written
  ArrayOpen,   // [
  ArrayClose,  // ]
  DictOpen,    // <<
  DictClose,   // >>
  Keyword,     // text: a run of regular characters (true, obj, R, ...)
  Error,       // text: what is wrong (unterminated string, stray delimiter)
};

struct Token {
  TokenType type = TokenType::End;
  std::string_view text;
  size_t start = 0;  // offset of the token's first byte
};

bool IsWhiteSpace(char c);
bool IsDelimiter(char c);

class Lexer {
 public:
  explicit Lexer(std::string_view data, size_t pos = 0) : data_(data), pos_(pos) {}

  Token Next();
  // Skips white space and comments.
  void SkipSpace();

  size_t pos() const { return pos_; }
  void set_pos(size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }
  std::string_view data() const { return data_; }

 private:
  Token Make(TokenType type, size_t start, size_t end);
  std::string_view data_;
  size_t pos_;
};

// Whether `t` is the keyword `word`, exactly.
bool IsKeyword(const Token& t, std::string_view word);
// Whether `t` is the keyword `word` in any letter case (null, true, false).
bool IsKeywordAnyCase(const Token& t, std::string_view word);

}  // namespace brisven::pdfcore::syntax
