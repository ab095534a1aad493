/*
 * Checks the lexer by running whole inputs through a helper, Lex, and comparing the list of tokens
 * with the expected one. Lex calls Next until End, which it leaves out, or until the first Error,
 * which it keeps as the last entry. KeywordMatching instead drives a Lexer directly, to test the
 * exact and the case-blind comparison.
 */
#include "engine/pdfcore/syntax/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisven::pdfcore::syntax {
namespace {

// Owns its text, so results outlive the input, which may be a temporary string as in the first
// test.
struct Tok {
  TokenType type;
  std::string text;
  friend bool operator==(const Tok&, const Tok&) = default;
};

std::vector<Tok> Lex(std::string_view data) {
  Lexer lex(data);
  std::vector<Tok> out;
  for (;;) {
    Token t = lex.Next();
    if (t.type == TokenType::End) break;
    out.push_back({t.type, std::string(t.text)});
    if (t.type == TokenType::Error) break;
  }
  return out;
}

TEST(LexerTest, TokensOfEveryKind) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the embedded NUL; a plain literal would be cut at "true".
  auto toks = Lex("<</A#20B [1 -2.5 (a\\)b(c)) <1f 2>]>> % comment\r\n 3 0 R true\0null"s);
  std::vector<Tok> want = {
      {TokenType::DictOpen, "<<"},    {TokenType::Name, "A#20B"},   {TokenType::ArrayOpen, "["},
      {TokenType::Number, "1"},       {TokenType::Number, "-2.5"},  {TokenType::String, "a\\)b(c)"},
      {TokenType::HexString, "1f 2"}, {TokenType::ArrayClose, "]"}, {TokenType::DictClose, ">>"},
      {TokenType::Number, "3"},       {TokenType::Number, "0"},     {TokenType::Keyword, "R"},
      {TokenType::Keyword, "true"},   {TokenType::Keyword, "null"},  // NUL is white space
  };
  EXPECT_EQ(toks, want);
}

TEST(LexerTest, NumericTokenRunsUpToItsOwnTerminators) {
  // A number ends at white space or / < ( [ ] > %, but not at ) { }.
  EXPECT_EQ(Lex("12/x"), (std::vector<Tok>{{TokenType::Number, "12"}, {TokenType::Name, "x"}}));
  // A sign inside a number does not end it, so 4.-5 reaches the number parser whole.
  EXPECT_EQ(Lex("4.-5]"),
            (std::vector<Tok>{{TokenType::Number, "4.-5"}, {TokenType::ArrayClose, "]"}}));
  EXPECT_EQ(Lex("5)"), (std::vector<Tok>{{TokenType::Number, "5)"}}));
  EXPECT_EQ(Lex("1,5 "), (std::vector<Tok>{{TokenType::Number, "1,5"}}));
}

TEST(LexerTest, LiteralStringKeepsBalancedParensAndLineBreaks) {
  // The escaped parenthesis adds no depth, and CR LF stays as two bytes.
  EXPECT_EQ(Lex("(a(b)c\r\nd\\(e)"), (std::vector<Tok>{{TokenType::String, "a(b)c\r\nd\\(e"}}));
  // The first backslash escapes the second, so the parenthesis closes the string.
  EXPECT_EQ(Lex("(a\\\\)"), (std::vector<Tok>{{TokenType::String, "a\\\\"}}));
}

TEST(LexerTest, Unterminated) {
  EXPECT_EQ(Lex("(abc").back().type, TokenType::Error);
  // Here the only closing parenthesis is escaped, so the string runs off the end.
  EXPECT_EQ(Lex("(a\\)").back().type, TokenType::Error);
  EXPECT_EQ(Lex("<abc").back().type, TokenType::Error);
  EXPECT_EQ(Lex(">").back().type, TokenType::Error);
  EXPECT_EQ(Lex(")").back().type, TokenType::Error);
}

TEST(LexerTest, KeywordMatching) {
  Lexer lex("NULL True obj");
  // Declarators are initialized from left to right, so a, b and c hold the tokens in input order.
  Token a = lex.Next(), b = lex.Next(), c = lex.Next();
  EXPECT_TRUE(IsKeywordAnyCase(a, "null"));
  EXPECT_TRUE(IsKeywordAnyCase(b, "true"));
  EXPECT_FALSE(IsKeyword(b, "true"));
  EXPECT_TRUE(IsKeyword(c, "obj"));
}

}  // namespace
}  // namespace brisven::pdfcore::syntax
