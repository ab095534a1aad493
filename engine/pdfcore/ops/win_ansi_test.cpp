/*
 * Table-driven checks of the WinAnsi conversion: single code points, whole UTF-8 strings, and the
 * predicate that tells beforehand whether blanks would be substituted.
 */
#include "engine/pdfcore/ops/win_ansi.h"

#include <gtest/gtest.h>

namespace brisven::pdfcore {
namespace {

TEST(WinAnsiByteTest, Table) {
  struct Case {
    char32_t in;
    std::optional<uint8_t> want;
  };
  // U+0080 and U+20AC both expect 0x80, so the mapping cannot be reversed from the byte alone.
  const Case cases[] = {
      {U'A', 0x41},
      {U'\u00e9', 0xE9},
      {U'\u00ff', 0xFF},
      {U'\u0080', 0x80},
      {U'\u0000', 0x00},
      {U'\u20ac', 0x80},
      {U'\u2122', 0x99},
      {U'\u2026', 0x85},
      {U'\u2022', 0x95},
      {U'\u201c', 0x93},
      {U'\u2014', 0x97},
      {U'\u0178', 0x9F},
      {U'\u0152', 0x8C},
      {U'\u65e5', std::nullopt},
      {U'\u0100', std::nullopt},
      {U'\U0001F600', std::nullopt},
  };
  // The cast prints a failing code point as a number; C++20 deletes streaming a char32_t to a
  // narrow stream.
  for (const auto& c : cases) EXPECT_EQ(WinAnsiByte(c.in), c.want) << static_cast<uint32_t>(c.in);
}

TEST(ToWinAnsiTest, UnencodableAndInvalidBecomeBlanks) {
  // The literals are split before the 5 because a hex escape swallows every hex digit after it:
  // \xac5 would be one escape.
  EXPECT_EQ(ToWinAnsi("\xe2\x80\x9cQ\xe2\x80\x9d \xe2\x82\xac"
                      "5"),
            "\x93Q\x94 \x80"
            "5");
  // Two characters of three bytes each give two blanks, one per character and not one per byte.
  EXPECT_EQ(ToWinAnsi("\xe6\x97\xa5\xe6\x9c\xac"), "  ");
  EXPECT_EQ(ToWinAnsi("a\xff"
                      "b"),
            "a b");
  // The explicit length keeps the embedded NUL, at which the const char* constructor would stop.
  EXPECT_EQ(ToWinAnsi(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(HasCharactersOutsideWinAnsiTest, ExactlyWhenABlankWouldAppear) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"", false},
      {"Confidential (1 of 2)", false},
      {"Caf\xc3\xa9 \xe2\x82\xac"
       "5 \xe2\x80\x9cq\xe2\x80\x9d",
       false},              // all in the encoding
      {"\xc2\x80", false},  // U+0080 has its byte
      {std::string("a\0b", 3), false},
      {"\xd0\x9a", true},   // Cyrillic
      {"e\xcc\x81", true},  // a combining accent
      {"\xc4\x80", true},   // U+0100, just past Latin-1
      {"a\xff"
       "b",
       true},                      // not UTF-8
      {"\xf0\x9f\x98\x80", true},  // outside the basic plane
  };
  for (const Case& c : cases) EXPECT_EQ(HasCharactersOutsideWinAnsi(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace brisven::pdfcore
