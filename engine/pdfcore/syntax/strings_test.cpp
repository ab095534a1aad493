/*
 * Pins the conversions between PDF names, literal strings and hex strings and their bytes by
 * comparing exact results. Names and literal strings are also taken there and back, so a change to
 * an encoder or to its decoder alone shows up. Inputs holding a NUL byte are built with an
 * explicit length, since a plain literal would end at it.
 */
#include "engine/pdfcore/syntax/strings.h"

#include <gtest/gtest.h>

namespace brisven::pdfcore::syntax {
namespace {

TEST(DecodeNameTest, HashEscapes) {
  EXPECT_EQ(DecodeName("A#20B"), "A B");
  EXPECT_EQ(DecodeName("#41#42"), "AB");
  EXPECT_EQ(DecodeName("a#2fb"), "a/b");
  EXPECT_EQ(DecodeName(""), "");
  EXPECT_EQ(DecodeName("A#2"), std::nullopt);
  EXPECT_EQ(DecodeName("A#"), std::nullopt);
  EXPECT_EQ(DecodeName("A#G0"), std::nullopt);
  EXPECT_EQ(DecodeName("A#00"), std::nullopt);
  EXPECT_EQ(DecodeName(std::string("A\0", 2)), std::nullopt);
}

TEST(EncodeNameTest, EscapesWhatMustBeAndCopiesTheRest) {
  const struct {
    std::string bytes, written;
  } cases[] = {
      {"", ""},
      {"Type", "Type"},
      {"#", "#23"},
      {" lead", "#20lead"},
      {"trail\x7f", "trail#7F"},
      {"a(b)c<d>e[f]g{h}i/j%k", "a#28b#29c#3Cd#3Ee#5Bf#5Dg#7Bh#7Di#2Fj#25k"},
      {"\x01\xff!~", "#01#FF!~"},
      {"LongerThanAnyShortStringBufferHolds#", "LongerThanAnyShortStringBufferHolds#23"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeName(c.bytes), c.written) << c.bytes;
    // The slash already in the string shows that appending keeps what was there.
    std::string out = "/";
    AppendEncodedName(out, c.bytes);
    EXPECT_EQ(out, "/" + c.written);
    EXPECT_EQ(DecodeName(c.written), c.bytes);
  }
}

TEST(LiteralTest, UnescapeInterpretsEscapesAndLineEnds) {
  struct Case {
    std::string held, bytes;
  };
  // An octal escape takes at most three digits: \7777 is 0777, whose low eight bits are FF, then a
  // plain 7.
  const Case cases[] = {
      {"a\\)b", "a)b"},
      {"\\n\\r\\t\\b\\f\\(\\)\\\\", "\n\r\t\b\f()\\"},
      {"\\101\\0\\12x\\7777", std::string("A\0\nx\xff"
                                          "7",
                                          6)},
      {"line\\\r\nnext\\\nmore", "linenextmore"},
      {"cr\rcrlf\r\nlf\n", "cr\ncrlf\nlf\n"},
      {"\\q", "q"},
      {"x\\", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeLiteral(c.held), c.bytes) << c.held;
}

TEST(LiteralTest, EscapeAndBack) {
  std::string bytes("(\b\t\n\f\r\\)\x01\xff\0", 11);
  std::string held = EscapeLiteral(bytes);
  // Eight of the eleven bytes need a backslash, so 8 * 2 + 3 gives 19; a raw line feed saves one.
  EXPECT_EQ(held, std::string("\\(\\b\\t\\n\\f\\r\\\\\\)\x01\xff\0", 19));
  EXPECT_EQ(UnescapeLiteral(held), bytes);
  // A raw line feed is the only difference, and it reads back the same.
  std::string raw = EscapeLiteral(bytes, LineFeed::kRaw);
  EXPECT_EQ(raw, std::string("\\(\\b\\t\n\\f\\r\\\\\\)\x01\xff\0", 18));
  EXPECT_EQ(UnescapeLiteral(raw), bytes);
}

TEST(HexTest, NormaliseAndDecode) {
  EXPECT_EQ(NormaliseHex("1f 2"), "1F20");
  EXPECT_EQ(NormaliseHex("1 F2"), "1F20");
  EXPECT_EQ(NormaliseHex(" a\tB\nc\fD\r"), "ABCD");
  EXPECT_EQ(NormaliseHex(""), "");
  EXPECT_EQ(NormaliseHex("1x"), std::nullopt);
  // A NUL is refused here, not skipped as white space.
  EXPECT_EQ(NormaliseHex(std::string("1\0", 2)), std::nullopt);
  EXPECT_EQ(DecodeHexDigits("48690A"), "Hi\n");
  EXPECT_EQ(DecodeHexDigits("ff"), "\xff");
}

}  // namespace
}  // namespace brisven::pdfcore::syntax
