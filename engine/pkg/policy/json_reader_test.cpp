/*
 * Checks ReadJson by flattening its events into one string and comparing that, or the error text,
 * with an exact expectation. Two tables of cases, one for refused inputs and one for accepted
 * ones, run through the same parameterized test body. Separate tests cover what a table row cannot
 * show well: the nesting limit from both sides and a string of many megabytes.
 */
#include "engine/pkg/policy/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace brisven::policy {
namespace {

// Writes the events as a compact trace: { } [ ] k=KEY s=STR n b=1 z.
class Trace : public JsonEvents {
 public:
  // Every token ends in a space, so expected traces do too; "null" reads as "z " and not "z".
  std::string out;
  void StartObject() override { out += "{ "; }
  // Copies the key at once, because the view ends with the call.
  void Key(std::string_view k) override { out += "k=" + std::string(k) + " "; }
  void EndObject() override { out += "} "; }
  void StartArray() override { out += "[ "; }
  void EndArray() override { out += "] "; }
  void String(std::string_view s) override { out += "s=" + std::string(s) + " "; }
  void Bool(bool b) override { out += b ? "b=1 " : "b=0 "; }
  // The event carries no value, so 1 and 1e999 leave the same "n" in the trace.
  void Number() override { out += "n "; }
  void Null() override { out += "z "; }
};

// Folds success and failure into one string, so a case needs a single expectation. On failure the
// partial trace is dropped: "[1 2]" delivers an array start and a number before the error, but
// only the error text is returned.
std::string Read(std::string_view text) {
  Trace t;
  auto st = ReadJson(text, t);
  if (!st) return "error: " + st.error().text();
  return t.out;
}

struct Case {
  // Becomes part of the test's name through the generator lambda, so it must be unique within its
  // suite and hold only letters and digits (GoogleTest refuses punctuation and spaces).
  std::string name;
  // A std::string and not a C string, so that an input can hold NUL bytes.
  std::string text;
  // Either the whole trace or "error: " followed by the whole message.
  std::string want;
};

class ReadJsonTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReadJsonTest, Reads) { EXPECT_EQ(Read(GetParam().text), GetParam().want); }

using namespace std::string_literals;

// Each message names the first offending character, so what counts as finished before it matters.
// In "01" the zero is already a complete number, so the 1 comes after the top-level value; "truex"
// likewise fails after the literal, "trux" inside it. A non-ASCII byte is shown as the code point
// of its value: the byte order mark starts with 0xEF, hence 'ï'. Inputs with a NUL need the s
// suffix: without it "\0{}" would convert to an empty string and test something else.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ReadJsonTest,
    ::testing::Values(
        Case{"Empty", "", "error: unexpected end of JSON input"},
        Case{"OnlySpace", " \n\t\r", "error: unexpected end of JSON input"},
        Case{"TruncatedObject", R"({"a":)", "error: unexpected end of JSON input"},
        Case{"TruncatedKey", R"({"a)", "error: unexpected end of JSON input"},
        Case{"TruncatedLiteral", "tru", "error: unexpected end of JSON input"},
        Case{"TruncatedEscape", R"(["\)", "error: unexpected end of JSON input"},
        Case{"TruncatedHex", R"(["\u12)", "error: unexpected end of JSON input"},
        Case{"BadStart", "x", "error: invalid character 'x' looking for beginning of value"},
        Case{"ByteOrderMark", "\xEF\xBB\xBF{}",
             "error: invalid character 'ï' looking for beginning of value"},
        Case{"AfterTopLevel", "{} x", "error: invalid character 'x' after top-level value"},
        Case{"TwoValues", "1 2", "error: invalid character '2' after top-level value"},
        Case{"LeadingZero", "01", "error: invalid character '1' after top-level value"},
        Case{"AfterKey", R"({"a" 1})", "error: invalid character '1' after object key"},
        Case{"AfterPair", R"({"a":1 "b":2})",
             "error: invalid character '\"' after object key:value pair"},
        Case{"AfterElement", "[1 2]", "error: invalid character '2' after array element"},
        Case{"KeyNotString", "{1:2}",
             "error: invalid character '1' looking for beginning of object key string"},
        Case{"TrailingCommaObject", R"({"a":1,})",
             "error: invalid character '}' looking for beginning of object key string"},
        Case{"TrailingCommaArray", "[1,]",
             "error: invalid character ']' looking for beginning of value"},
        Case{"MissingValue", R"({"a":})",
             "error: invalid character '}' looking for beginning of value"},
        Case{"Comment", "{} // c", "error: invalid character '/' after top-level value"},
        Case{"CommentInside", "[/* c */]",
             "error: invalid character '/' looking for beginning of value"},
        Case{"NaN", "[NaN]", "error: invalid character 'N' looking for beginning of value"},
        Case{"Infinity", "[-Infinity]", "error: invalid character 'I' in numeric literal"},
        Case{"PlusSign", "[+1]", "error: invalid character '+' looking for beginning of value"},
        Case{"SingleQuotes", "['a']",
             "error: invalid character '\\'' looking for beginning of value"},
        Case{"BadLiteral", "[trux]",
             "error: invalid character 'x' in literal true (expecting 'e')"},
        Case{"BadFalse", "[f]", "error: invalid character ']' in literal false (expecting 'a')"},
        Case{"BadNull", "nul1", "error: invalid character '1' in literal null (expecting 'l')"},
        Case{"LiteralThenJunk", "truex", "error: invalid character 'x' after top-level value"},
        Case{"MissingFraction", "[1.]",
             "error: invalid character ']' after decimal point in numeric literal"},
        Case{"MissingExponent", "[1e+]",
             "error: invalid character ']' in exponent of numeric literal"},
        Case{"BadEscape", R"(["\q"])", "error: invalid character 'q' in string escape code"},
        Case{"BadHex", R"(["\u12G4"])",
             "error: invalid character 'G' in \\u hexadecimal character escape"},
        Case{"RawNewlineInString", "[\"a\nb\"]",
             "error: invalid character '\\n' in string literal"},
        Case{"NulInString", "[\"a\0b\"]"s, "error: invalid character '\\x00' in string literal"},
        Case{"NulAtStart", "\0{}"s,
             "error: invalid character '\\x00' looking for beginning of value"},
        Case{"NulAfterValue", "{}\0"s, "error: invalid character '\\x00' after top-level value"},
        Case{"NulAfterValueAndSpace", "{} \0 x"s,
             "error: invalid character '\\x00' after top-level value"},
        Case{"NulInArray", "[1\0]"s, "error: invalid character '\\x00' after array element"},
        Case{"NonAsciiOutsideString", "[\xC3\xA9]",
             "error: invalid character 'Ã' looking for beginning of value"},
        Case{"ControlOutsideString", "[\x01]",
             "error: invalid character '\\x01' looking for beginning of value"},
        // A huge but malformed number reports where it breaks, not its size.
        Case{"HugeMalformedNumber", std::string("[").append(400, '9').append(".x]"),
             "error: invalid character 'x' after decimal point in numeric literal"},
        Case{"HugeExponentMalformed", "[1e999.5]",
             "error: invalid character '.' after array element"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Values, ReadJsonTest,
    ::testing::Values(
        Case{"Object", R"( {"a": "x", "b": [true, false, null, -1.5e3]} )",
             "{ k=a s=x k=b [ b=1 b=0 z n ] } "},
        Case{"DuplicateKeysKept", R"({"a":1,"a":2})", "{ k=a n k=a n } "},
        Case{"Escapes", R"(["\"\\\/\b\f\n\r\t\u0041\u00e9"])", "[ s=\"\\/\b\f\n\r\tAé ] "},
        Case{"EscapedNul", R"(["a\u0000b"])", "[ s=a\0b ] "s},
        Case{"SurrogatePair", R"(["\ud83d\ude00"])", "[ s=\xF0\x9F\x98\x80 ] "},
        Case{"LoneHighSurrogate", R"(["\ud800x"])", "[ s=\xEF\xBF\xBDx ] "},
        Case{"LoneHighBeforeOtherEscape", R"(["\ud800\u0041"])",
             "[ s=\xEF\xBF\xBD"
             "A ] "},
        Case{"LoneLowSurrogate", R"(["\udc00"])", "[ s=\xEF\xBF\xBD ] "},
        Case{"HighHighLow", R"(["\ud800\ud800\udc00"])", "[ s=\xEF\xBF\xBD\xF0\x90\x80\x80 ] "},
        Case{"LoneSurrogateInKey", R"({"\udfff":1})", "{ k=\xEF\xBF\xBD n } "},
        Case{"InvalidUtf8PerByte",
             "[\"a\xFF\xFE"
             "b\"]",
             "[ s=a\xEF\xBF\xBD\xEF\xBF\xBD"
             "b ] "},
        Case{"TruncatedSequence", "[\"\xE2\x82\"]", "[ s=\xEF\xBF\xBD\xEF\xBF\xBD ] "},
        Case{"EncodedSurrogate", "[\"\xED\xA0\x80\"]",
             "[ s=\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ] "},
        Case{"Overlong", "[\"\xC0\xAF\"]", "[ s=\xEF\xBF\xBD\xEF\xBF\xBD ] "},
        Case{"InvalidUtf8InKey", "{\"k\x80\":1}", "{ k=k\xEF\xBF\xBD n } "},
        Case{"ValidMultibyteKept", "[\"\xE2\x9C\x93\"]", "[ s=\xE2\x9C\x93 ] "},
        Case{"HugeInteger", std::string("[").append(400, '9').append("]"), "[ n ] "},
        Case{"HugeExponent", "[1e999, -2E+400, 3e-999999999999]", "[ n n n ] "},
        Case{"LiteralsAtTop", "null", "z "},
        Case{"EscapedBackslashBeforeU", R"([1, "\\ud800"])", "[ n s=\\ud800 ] "}),
    [](const auto& info) { return info.param.name; });

// The input is a hundred times deeper than the limit, so a parser that used native stack for each
// level would risk overflowing it before reporting anything.
TEST(ReadJsonTest, DeepNestingIsRefusedWithoutRecursion) {
  const std::string deep(1'000'000, '[');
  EXPECT_EQ(Read(deep), "error: invalid character '[' exceeded max depth");
  // Objects are counted in StartObject, apart from arrays in StartArray, so they need their own
  // input; the error then names the brace that went too deep.
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 200000; ++i) s += "{\"a\":";
    return s;
  }();
  EXPECT_EQ(Read(objects), "error: invalid character '{' exceeded max depth");
}

// Pins the exact boundary: a depth of kMaxJsonDepth (10000) is read, and one more level is
// refused.
TEST(ReadJsonTest, NestingUpToTheLimitIsRead) {
  const std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  Trace t;
  EXPECT_TRUE(ReadJson(ok, t));
  // One more pair of brackets around the accepted text makes the depth 10001.
  const std::string over = "[" + ok + "]";
  EXPECT_EQ(Read(over), "error: invalid character '[' exceeded max depth");
}

TEST(ReadJsonTest, LongStringIsReadWhole) {
  // 20 << 20 is 20971520 bytes, 20 MiB.
  const std::string big(20 << 20, 'a');
  // Records only the length, which spares a second copy of the large string in the trace.
  struct Len : Trace {
    size_t len = 0;
    void String(std::string_view s) override { len = s.size(); }
  } t;
  // Asserted, since the length below means nothing if reading failed.
  ASSERT_TRUE(ReadJson("[\"" + big + "\"]", t));
  EXPECT_EQ(t.len, big.size());
}

}  // namespace
}  // namespace brisven::policy
