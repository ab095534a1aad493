/*
 * Reads short PDF texts and compares the result with values built by hand or with their written
 * form. Direct values go through Parse or ParseDirect, whole objects mostly through ParseAt, which
 * hands ParseIndirectObject a text at offset 0. The stream cases check both the bytes taken and
 * the /Length left in the dictionary, since a repair changes the two together.
 */
#include "engine/pdfcore/syntax/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/pdfcore/syntax/serialize.h"

namespace brisven::pdfcore::syntax {
namespace {

// A failed read is recorded as a test failure before an absent value is returned, so a case that
// wants Object() still tells an error from an absent value.
Object Parse(std::string_view text) {
  auto v = ParseDirect(text, 0);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().text());
  return v ? std::move(*v) : Object();
}

TEST(ParseDirectTest, HeldForms) {
  struct Case {
    std::string text;
    Object want;
  };
  // "[1 2]" makes the parser look past 1 for a reference, find no R and hand 2 on as the next
  // value. "4294967295 65536 R" sits at the top of the object number range, and its generation is
  // held to the same 32-bit bound. The NUL case gives its length, 5, because a plain literal would
  // end at the NUL.
  const Case cases[] = {
      {"0-5", Object::Integer(-5)},
      {"0.00-5", Object::Integer(-5)},
      {"4.-5", Object::Real(4.5)},
      {"1,5", Object::Real(1.5)},
      {"-0", Object::Integer(0)},
      {"-0.0", Object::Real(-0.0)},
      {"612.0", Object::Real(612)},
      {"612", Object::Integer(612)},
      {"99999999999999999999", Object::Integer(0)},
      {"12abc", Object()},
      {"/A#20B", Object::Name("A B")},
      {"/", Object::Name("")},
      {"/#2F#2f", Object::Name("//")},
      {"(a\\)b)", Object::String("a\\)b")},
      {"(x(y)z\r\n)", Object::String("x(y)z\r\n")},
      {"(\\101)", Object::String("\\101")},
      {"<1f 2>", Object::HexString("1F20")},
      {"<1 F2>", Object::HexString("1F20")},
      {"< \t\r\n\f>", Object::HexString("")},
      {"<abc>", Object::HexString("ABC0")},
      {"<12G4>", Object()},
      {std::string("<1\0002>", 5), Object()},
      {"NULL", Object()},
      {"nUlL", Object()},
      {"True", Object::Boolean(true)},
      {"FALSE", Object::Boolean(false)},
      {"3 0 R", Object::Reference({3, 0})},
      {"4294967295 65536 R", Object::Reference({4294967295u, 65536})},
      {"[1 null 2]", Object::MakeArray({Object::Integer(1), Object(), Object::Integer(2)})},
      {"[3 0 R 4]", Object::MakeArray({Object::Reference({3, 0}), Object::Integer(4)})},
      {"[1 2]", Object::MakeArray({Object::Integer(1), Object::Integer(2)})},
      {"[]", Object::MakeArray({})},
  };
  for (const auto& c : cases) {
    Object got = Parse(c.text);
    EXPECT_TRUE(got == c.want) << c.text << " gave " << ToPdf(got) << " (" << KindName(got.kind())
                               << "), want " << ToPdf(c.want);
  }
}

TEST(ParseDirectTest, DictionaryDropsAbsentAndKeepsLastRepeat) {
  // ParseDict gathers /B and both /A pairs as they come; they are sorted out once the entries
  // become a Dict. /Empty meets >> where its value should be, which ends the dictionary without an
  // entry. The null inside /C stays, as it holds a place in the array.
  Object d = Parse("<</B null /A 1 /A 2 /C [null] /Empty>>");
  ASSERT_EQ(d.kind(), Kind::Dictionary);
  EXPECT_EQ(ToPdf(d), "<</A 2 /C [null] >>");
  EXPECT_EQ(Parse("<<>>").AsDict()->size(), 0u);
}

TEST(ParseDirectTest, UnreadableValuesFailTheWholeObject) {
  // In "[-3 0 R]" the negative number cannot start a reference, so -3 and 0 are read as integers
  // and R is left as an unknown keyword. In "<</Key 1 R>>" the value is 1 and R then stands where
  // a key must be. "/A#00" fails because it decodes to NUL.
  const char* cases[] = {
      "/A#2", "/A#zz1", "/A#00",   "[1 /B#4 2]",   "<</K /V#0>>", "<</K (v>>",
      "[1 2", "<</A 1", "<<1 2>>", "foo",          "[1 foo]",     "[-3 0 R]",
      ")",    "]",      "",        "<</Key 1 R>>", "{",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(ParseDirect(text, 0).has_value()) << text;
  }
}

// A value that fails part-way leaves nothing behind for the next one.
TEST(ParseDirectTest, FailedValueLeavesNothingForTheNext) {
  // The first text stops with 1 and 2 gathered at depth 1 and 3 at depth 2, in buffers the thread
  // keeps between parses. Level clears a buffer when a bracket opens; without that, the next array
  // would begin with the leftovers.
  const std::string_view failing[] = {"[1 2 [3 (open", "<</A [1 2] /B <</C 3 /D",
                                      "[<</A 1>> 2 foo]"};
  for (std::string_view text : failing) {
    EXPECT_FALSE(ParseDirect(text, 0)) << text;
    auto v = ParseDirect("[7 [8] <</E 9>>]", 0);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(ToPdf(*v), "[7 [8] <</E 9 >>]") << text;
  }
}

TEST(ParseDirectTest, NestingDepthLimit) {
  // The outermost bracket counts as depth 1, so 256 is the last depth accepted and the 257th
  // bracket is refused as it opens.
  std::string ok = std::string(256, '[') + std::string(256, ']');
  EXPECT_TRUE(ParseDirect(ok, 0).has_value());
  std::string deep = std::string(257, '[') + std::string(257, ']');
  auto v = ParseDirect(deep, 0);
  ASSERT_FALSE(v.has_value());
  EXPECT_NE(v.error().text().find("nesting too deep"), std::string::npos);
  // Dictionaries count towards the same depth.
  std::string dicts;
  for (int i = 0; i < 300; ++i) dicts += "<</A ";
  EXPECT_FALSE(ParseDirect(dicts, 0).has_value());
}

TEST(ReadObjectHeaderTest, Forms) {
  auto h = ReadObjectHeader("  12 3 obj<<>>", 0);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->ref, (Ref{12, 3}));
  // Two spaces, "12", a space, "3", a space and "obj" make 10 bytes.
  EXPECT_EQ(h->body, 10u);
  EXPECT_FALSE(ReadObjectHeader("12 obj", 0));
  EXPECT_FALSE(ReadObjectHeader("-1 0 obj", 0));
  EXPECT_FALSE(ReadObjectHeader("1 0 R", 0));
}

// With no owner passed as `keep`, stream data is a bare view, so the text must outlive the result.
// The default resolver is an empty function, which the parser tests for before calling.
base::Result<IndirectObject> ParseAt(std::string_view data, const LengthResolver& length = {}) {
  return ParseIndirectObject(data, 0, nullptr, length);
}

TEST(ParseIndirectObjectTest, NullAndEmptyBodiesAreAbsent) {
  for (const char* text : {"1 0 obj null endobj", "1 0 obj endobj", "1 0 obj\n", "1 0 obj Null"}) {
    auto o = ParseAt(text);
    ASSERT_TRUE(o) << text;
    EXPECT_TRUE(o->value.is_absent()) << text;
  }
  // The end offset is 17, just past endobj, so what trails the object is left unread.
  auto o = ParseAt("7 2 obj 42 endobj trailing");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->ref, (Ref{7, 2}));
  EXPECT_EQ(o->value.AsInteger(), 42);
  EXPECT_EQ(o->end, std::string_view("7 2 obj 42 endobj").size());
}

struct StreamCase {
  const char* name;
  std::string text;
  std::string data;
  Object length;  // the /Length held afterwards
};

TEST(ParseIndirectObjectTest, StreamLengthRepairs) {
  // Object 9 gives the true length of "hello", object 8 one that is too short, and others, such as
  // 7, nothing.
  LengthResolver lengths = [](Ref r) -> std::optional<int64_t> {
    if (r.num == 9) return 5;
    if (r.num == 8) return 2;
    return std::nullopt;
  };
  // A declared length stands when endstream follows it, even if it takes in the line end, as 6
  // does for "hello\n". Otherwise the data runs to the next endstream less its trailing line ends:
  // "hello\r\n\r\n" gives 5. When endobj comes before any endstream, a length that fits is kept,
  // or the second misspelt case would swallow object 2. The binary data ends in CR LF, which only
  // the declared length preserves.
  const StreamCase cases[] = {
      {"exact", "1 0 obj<</Length 5>>stream\r\nhello\r\nendstream endobj", "hello",
       Object::Integer(5)},
      {"length takes the line end", "1 0 obj<</Length 6>>stream\nhello\nendstream\nendobj",
       "hello\n", Object::Integer(6)},
      {"missing", "1 0 obj<<>>stream\nhello\r\n\r\nendstream endobj", "hello", Object::Integer(5)},
      {"too long", "1 0 obj<</Length 99>>stream\nhello\nendstream endobj", "hello",
       Object::Integer(5)},
      {"too short", "1 0 obj<</Length 3>>stream\nhello\nendstream endobj", "hello",
       Object::Integer(5)},
      {"negative", "1 0 obj<</Length -1>>stream\nhello\nendstream endobj", "hello",
       Object::Integer(5)},
      {"not a number", "1 0 obj<</Length /X>>stream\nhello\nendstream endobj", "hello",
       Object::Integer(5)},
      {"indirect and right", "1 0 obj<</Length 9 0 R>>stream\nhello\nendstream endobj", "hello",
       Object::Reference({9, 0})},
      {"indirect and wrong", "1 0 obj<</Length 8 0 R>>stream\nhello\nendstream endobj", "hello",
       Object::Integer(5)},
      {"indirect to nothing", "1 0 obj<</Length 7 0 R>>stream\nhello\nendstream endobj", "hello",
       Object::Integer(5)},
      {"lone CR after keyword", "1 0 obj<</Length 5>>stream\rhello endstream", "hello",
       Object::Integer(5)},
      {"spaces before line end", "1 0 obj<</Length 5>>stream  \nhello endstream", "hello",
       Object::Integer(5)},
      {"empty", "1 0 obj<</Length 0>>stream\nendstream", "", Object::Integer(0)},
      {"binary", std::string("1 0 obj<</Length 3>>stream\n\0\r\n\nendstream", 40),
       std::string("\0\r\n", 3), Object::Integer(3)},
      {"misspelt endstream", "1 0 obj<</Length 5>>stream\nhello\nenxstream\nendobj", "hello",
       Object::Integer(5)},
      {"misspelt endstream before another stream",
       "1 0 obj<</Length 5>>stream\nhello\nendstreXm\nendobj\n"
       "2 0 obj<</Length 3>>stream\nabc\nendstream\nendobj",
       "hello", Object::Integer(5)},
  };
  for (const auto& c : cases) {
    auto o = ParseAt(c.text, lengths);
    ASSERT_TRUE(o) << c.name << ": " << o.error().text();
    ASSERT_EQ(o->value.kind(), Kind::Stream) << c.name;
    EXPECT_EQ(o->value.AsStream()->data.view(), c.data) << c.name;
    EXPECT_TRUE(o->value.AsStream()->dict.Get("Length") == c.length) << c.name;
  }
}

TEST(ParseIndirectObjectTest, StreamWithoutEndstreamIsAnError) {
  // The length fits, but neither endstream nor endobj follows. Both searches give npos, npos <
  // npos is false, and the parse falls through to the error.
  EXPECT_FALSE(ParseAt("1 0 obj<</Length 5>>stream\nhello"));
}

TEST(ParseIndirectObjectTest, StreamDataIsAViewKeptAlive) {
  auto file = std::make_shared<const std::string>("3 0 obj<</Length 2>>stream\nab\nendstream");
  auto o = ParseIndirectObject(*file, 0, file, {});
  ASSERT_TRUE(o);
  std::string_view data = o->value.AsStream()->data.view();
  // The header takes 7 bytes, the dictionary 13, "stream" 6 and the line feed 1, so the data
  // begins at 27; an equal pointer shows that nothing was copied.
  EXPECT_EQ(data.data(), file->data() + 27);
  std::weak_ptr<const std::string> weak = file;
  file.reset();
  EXPECT_FALSE(weak.expired());  // the stream still holds the bytes
  EXPECT_EQ(data, "ab");
}

}  // namespace
}  // namespace brisven::pdfcore::syntax
