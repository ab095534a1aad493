/*
 * Checks the written form of values, then that reading the text back gives an equal value. The
 * round trips compare held values rather than texts, since one value can be spelt in several ways.
 */
#include "engine/pdfcore/syntax/serialize.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/syntax/parser.h"

namespace brisven::pdfcore::syntax {
namespace {

TEST(SerializeTest, Forms) {
  struct Case {
    Object v;
    const char* want;
  };
  // "Type" is set first yet "A B" is written first: output does not follow the order of the Set
  // calls.
  Dict d;
  d.Set("Type", Object::Name("Page"));
  d.Set("A B", Object::Real(0.5));
  const Case cases[] = {
      {Object(), "null"},
      {Object::Boolean(false), "false"},
      {Object::Integer(-42), "-42"},
      {Object::Real(612), "612.0"},
      {Object::Real(-0.0), "-0.0"},
      {Object::Name("A B#(x)/%"), "/A#20B#23#28x#29#2F#25"},
      {Object::Name("caf\xc3\xa9"), "/caf#C3#A9"},
      {Object::String("a\\)b"), "(a\\)b)"},
      {Object::HexString("1F20"), "<1F20>"},
      {Object::Reference({12, 0}), "12 0 R"},
      {Object::MakeArray({Object::Integer(1), Object(), Object::Name("N")}), "[1 null /N]"},
      {Object::MakeDict(d), "<</A#20B 0.5 /Type /Page >>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToPdf(c.v), c.want);
}

TEST(SerializeTest, ReadingBackGivesTheSameHeldValue) {
  // The last text overflows and is held as 0, so it is written as "0" and still compares equal.
  const char* texts[] = {
      "<</Type /Page /MediaBox [0 0 612.0 792] /Name /A#20B#23 /T (a\\)b\\\\ \r\n(x))>>",
      "[-0.0 0.1 1e-7 123456789.125 -9223372036854775808 <1F20> <> () /]",
      "[[[1 2 R]] <</K <</K2 [true false null]>> >>]",
      "/\xff\x01#7F",
      "99999999999999999999",
  };
  for (const char* text : texts) {
    auto first = ParseDirect(text, 0);
    ASSERT_TRUE(first) << text;
    std::string written = ToPdf(*first);
    auto second = ParseDirect(written, 0);
    ASSERT_TRUE(second) << written;
    EXPECT_TRUE(*first == *second) << text << " -> " << written;
  }
}

TEST(SerializeTest, StreamReadsBack) {
  Dict d;
  // The length must match the 4 data bytes, or the reader would replace it and the comparison
  // would fail. In the text, endobj directly follows endstream, which the reader accepts.
  d.Set("Length", Object::Integer(4));
  Object s = Object::Stream(d, SharedBytes::Own("a\nb)"));
  std::string text = "5 0 obj" + ToPdf(s) + "endobj";
  auto back = ParseIndirectObject(text, 0, nullptr, {});
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->value == s);
}

}  // namespace
}  // namespace brisven::pdfcore::syntax
