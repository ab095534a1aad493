/*
 * Cuts PDF bytes into tokens, one per call of Lexer::Next, which skips white space and comments
 * and then chooses by the token's first byte how to find its end. A table filled at compile time
 * answers the byte-class questions. The only state that changes is pos_, and it moves past what
 * was read even on an error, so a caller can go on after an Error token.
 */
#include "engine/pdfcore/syntax/lexer.h"

#include <array>
#include <cstdint>

namespace brisven::pdfcore::syntax {

namespace {

// Character classes, looked up once per byte: tokens are scanned a byte at
// a time, and a table costs less than a chain of comparisons.
enum : uint8_t { kWhite = 1, kDelimiter = 2, kEndsNumber = 4 };

constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> t{};
  // The length is given because the list ends in a NUL, where a view made from the bare literal
  // would stop.
  for (const char c : std::string_view(" \n\r\t\f\0", 6)) {
    t[static_cast<uint8_t>(c)] |= kWhite | kEndsNumber;
  }
  for (const char c : std::string_view("()<>[]{}/%")) t[static_cast<uint8_t>(c)] |= kDelimiter;
  // A numeric token ends at white space or one of these; other delimiters
  // stay part of it (and make it unreadable).
  for (const char c : std::string_view("/<([]>%")) t[static_cast<uint8_t>(c)] |= kEndsNumber;
  return t;
}();

// Where char is signed, a byte such as 0xE9 would be a negative index without the cast.
bool Is(char c, uint8_t classes) { return (kClasses[static_cast<uint8_t>(c)] & classes) != 0; }

bool EndsNumber(char c) { return Is(c, kEndsNumber); }
// Neither white space nor a delimiter: part of a name or keyword.
bool IsRegular(char c) { return !Is(c, kWhite | kDelimiter); }

bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

}  // namespace

bool IsWhiteSpace(char c) { return Is(c, kWhite); }

bool IsDelimiter(char c) { return Is(c, kDelimiter); }

void Lexer::SkipSpace() {
  while (pos_ < data_.size()) {
    char c = data_[pos_];
    if (IsWhiteSpace(c)) {
      // A comment stops at its line break, which the next turn of the loop takes here as white
      // space.
      ++pos_;
    } else if (c == '%') {
      while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    } else {
      break;
    }
  }
}

Token Lexer::Make(TokenType type, size_t start, size_t end) {
  pos_ = end;
  return Token{type, data_.substr(start, end - start), start};
}

// Each call short of the end advances pos_ by at least one byte, so a loop that runs until End
// finishes. The text of an Error is a fixed message, not a view into the data; use start to locate
// it.
Token Lexer::Next() {
  SkipSpace();
  const size_t n = data_.size();
  if (pos_ >= n) return Token{TokenType::End, {}, n};
  const size_t start = pos_;
  const char c = data_[start];
  switch (c) {
    case '[':
      return Make(TokenType::ArrayOpen, start, start + 1);
    case ']':
      return Make(TokenType::ArrayClose, start, start + 1);
    case '/': {
      // The text leaves out the slash although start points at it. A slash with no regular byte
      // after it gives an empty name.
      size_t end = start + 1;
      while (end < n && IsRegular(data_[end])) ++end;
      pos_ = end;
      return Token{TokenType::Name, data_.substr(start + 1, end - start - 1), start};
    }
    case '(': {
      // Counts open parentheses: in (b(c)) depth goes 1, 2, 1, 0, and the last one closes the
      // string.
      int depth = 1;
      size_t i = start + 1;
      for (; i < n; ++i) {
        char d = data_[i];
        if (d == '\\') {
          // Steps over the escaped byte so that \( and \) leave the depth alone. A backslash as
          // the last byte takes i past n, hence the >= below.
          ++i;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
      }
      if (i >= n) {
        pos_ = n;
        return Token{TokenType::Error, "unterminated literal string", start};
      }
      pos_ = i + 1;
      return Token{TokenType::String, data_.substr(start + 1, i - start - 1), start};
    }
    case '<': {
      // Has to come before the search for '>', or << would be read as the start of a hex string.
      if (start + 1 < n && data_[start + 1] == '<')
        return Make(TokenType::DictOpen, start, start + 2);
      size_t close = data_.find('>', start + 1);
      if (close == std::string_view::npos) {
        pos_ = n;
        return Token{TokenType::Error, "unterminated hex string", start};
      }
      pos_ = close + 1;
      return Token{TokenType::HexString, data_.substr(start + 1, close - start - 1), start};
    }
    case '>':
      if (start + 1 < n && data_[start + 1] == '>')
        return Make(TokenType::DictClose, start, start + 2);
      pos_ = start + 1;
      return Token{TokenType::Error, "unexpected '>'", start};
    case ')':
      pos_ = start + 1;
      return Token{TokenType::Error, "unexpected ')'", start};
    case '{':
    case '}':
      return Make(TokenType::Keyword, start, start + 1);
    default:
      break;
  }
  // The first byte needs no test: SkipSpace and the cases above have dealt with white space and
  // every delimiter, so c is regular.
  size_t end = start + 1;
  if (StartsNumber(c)) {
    while (end < n && !EndsNumber(data_[end])) ++end;
    return Make(TokenType::Number, start, end);
  }
  while (end < n && IsRegular(data_[end])) ++end;
  return Make(TokenType::Keyword, start, end);
}

bool IsKeyword(const Token& t, std::string_view word) {
  return t.type == TokenType::Keyword && t.text == word;
}

// `word` must be in lower case, since only the token's letters are folded, and only A to Z.
bool IsKeywordAnyCase(const Token& t, std::string_view word) {
  if (t.type != TokenType::Keyword || t.text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char a = t.text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != word[i]) return false;
  }
  return true;
}

}  // namespace brisven::pdfcore::syntax
