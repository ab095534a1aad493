#include "engine/pdfcore/syntax/lexer.h"

namespace brisven::pdfcore::syntax {

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

namespace {

// A numeric token ends at white space or one of these; other delimiters
// stay part of it (and make it unreadable).
bool EndsNumber(char c) {
  switch (c) {
    case '/':
    case '<':
    case '(':
    case '[':
    case ']':
    case '>':
    case '%':
      return true;
    default:
      return IsWhiteSpace(c);
  }
}

bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

}  // namespace

void Lexer::SkipSpace() {
  while (pos_ < data_.size()) {
    char c = data_[pos_];
    if (IsWhiteSpace(c)) {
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
      size_t end = start + 1;
      while (end < n && !IsWhiteSpace(data_[end]) && !IsDelimiter(data_[end])) ++end;
      pos_ = end;
      return Token{TokenType::Name, data_.substr(start + 1, end - start - 1), start};
    }
    case '(': {
      int depth = 1;
      size_t i = start + 1;
      for (; i < n; ++i) {
        char d = data_[i];
        if (d == '\\') {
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
  size_t end = start + 1;
  if (StartsNumber(c)) {
    while (end < n && !EndsNumber(data_[end])) ++end;
    return Make(TokenType::Number, start, end);
  }
  while (end < n && !IsWhiteSpace(data_[end]) && !IsDelimiter(data_[end])) ++end;
  return Make(TokenType::Keyword, start, end);
}

bool IsKeyword(const Token& t, std::string_view word) {
  return t.type == TokenType::Keyword && t.text == word;
}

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
