/*
 * Pins the exact output of the text helpers with tables of inputs and expected results, since
 * messages and parsing rest on it byte for byte. The quoting tables cover each escape form and the
 * cut for long texts, and the others probe where trimming stops and which integers are accepted.
 * Several inputs are deliberately malformed UTF-8.
 */
#include "engine/base/text.h"

#include <gtest/gtest.h>

namespace brisven::base {
namespace {

TEST(QuoteTest, EscapesEveryClass) {
  struct Case {
    std::string in, want;
  };
  // Expected values are raw strings, so the backslashes in them are literal output. The row with a
  // NUL passes its length explicitly, because a plain literal would end at that byte.
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f", 3), R"("\x00\x01\x1f")"},
      {"\x7f", R"("\x7f")"},
      {"\xff", R"("\xff")"},                  // invalid UTF-8 byte
      {"a\xc3", R"("a\xc3")"},                // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong
      {"\xc2\x85", R"("\u0085")"},            // C1 control
      {"\xc2\xa0", R"("\u00a0")"},            // no-break space
      {"\xc2\xad", R"("\u00ad")"},            // soft hyphen (format)
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},  // private use, plane 15
      {"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80\""},
      {" x ", R"(" x ")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(QuoteForMessageTest, CutsLongTextsWithAMarker) {
  // Exactly at the bound nothing is cut; the marker appears from one byte more.
  const std::string at_bound(kMaxQuotedTextBytes, 'a');
  const std::string euro = "\xe2\x82\xac";
  // A three-byte character straddling the bound is left out whole.
  const std::string straddling = std::string(kMaxQuotedTextBytes - 1, 'b') + euro + "tail";
  struct Case {
    std::string in, want;
  };
  // The marker counts bytes of the input, not of the quoted output: 200 newlines and an `x` report
  // 201, although each newline is shown as two characters.
  const Case cases[] = {
      {"1-2", R"("1-2")"},
      {at_bound, Quote(at_bound)},
      {std::string(100 * 1024, '7'),
       Quote(std::string(kMaxQuotedTextBytes, '7')) + "... (102400 bytes)"},
      {straddling, Quote(std::string(kMaxQuotedTextBytes - 1, 'b')) + "... (" +
                       std::to_string(straddling.size()) + " bytes)"},
      {std::string(kMaxQuotedTextBytes, '\n') + "x",
       Quote(std::string(kMaxQuotedTextBytes, '\n')) + "... (201 bytes)"},
  };
  // On failure only the length is printed, as one input is 100 KB long.
  for (const auto& c : cases) EXPECT_EQ(QuoteForMessage(c.in), c.want) << c.in.size();
}

TEST(TrimSpaceTest, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(TrimSpace(" \t\n x y \r\v\f"), "x y");
  EXPECT_EQ(TrimSpace("\xc2\xa0x\xe3\x80\x80"), "x");      // NBSP, ideographic space
  EXPECT_EQ(TrimSpace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // zero-width space is not white space
  // The trailing space goes, then the invalid byte stops the trimming and is kept.
  EXPECT_EQ(TrimSpace("x\xff "), "x\xff");
  EXPECT_EQ(TrimSpace("   "), "");
}

TEST(ParseDecimalInt64Test, Table) {
  struct Case {
    const char* in;
    std::optional<int64_t> want;
  };
  // The long numbers are both ends of int64 and one past the upper end. Most of the refused rows
  // are forms that a more lenient parser might accept in part, such as "1e3" or "1.0".
  const Case cases[] = {
      {"0", 0},
      {"+250", 250},
      {"-0", 0},
      {"-17", -17},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
      {" 1", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimalInt64(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace brisven::base
