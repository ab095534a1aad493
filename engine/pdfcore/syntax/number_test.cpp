/*
 * Tests reading and writing of numbers, mostly through tables of tokens and expected results. The
 * reading tests cover the integer, real and invalid outcomes, with the repairs among them. The
 * last test joins both directions: it formats a double, parses the text and compares the bits.
 */
#include "engine/pdfcore/syntax/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace brisven::pdfcore::syntax {
namespace {

// The type must be Integer even for tokens that overflow; only the flag tells their 0 from a real
// zero. The two limits and their nearest neighbours outside pin down the range check.
TEST(ParseNumberTest, IntegersIncludingOverflowToZero) {
  struct Case {
    const char* token;
    int64_t want;
    bool overflowed;
  };
  const Case cases[] = {
      {"0", 0, false},
      {"-0", 0, false},
      {"+17", 17, false},
      {"007", 7, false},
      {"-98", -98, false},
      {"9223372036854775807", INT64_MAX, false},
      {"-9223372036854775808", INT64_MIN, false},
      {"9223372036854775808", 0, true},
      {"-9223372036854775809", 0, true},
      {"1148459113265361704491147283", 0, true},
      {"0-5", -5, false},  // leading 0 before a sign dropped
      {"0+5", 5, false},
      {"0.00-5", -5, false},  // 0. and zeros before a sign: read from the sign
      {"0.-5", -5, false},
  };
  for (const auto& c : cases) {
    Number n = ParseNumber(c.token);
    EXPECT_EQ(n.type, Number::Type::Integer) << c.token;
    EXPECT_EQ(n.integer, c.want) << c.token;
    EXPECT_EQ(n.overflowed, c.overflowed) << c.token;
  }
}

TEST(ParseNumberTest, RealsAndTheirRepairs) {
  struct Case {
    const char* token;
    double want;
  };
  // 4.-5 loses its inner minus, whereas 0.00-5.5 loses its prefix and keeps the minus. 1e-400 is
  // below the smallest double and becomes zero.
  const Case cases[] = {
      {"612.0", 612.0}, {"0.5", 0.5},  {".5", 0.5},      {"5.", 5.0},        {"-.25", -0.25},
      {"+1.5", 1.5},    {"1,5", 1.5},  {"-3,25", -3.25}, {"1e3", 1000.0},    {"2.5E-2", 0.025},
      {"1e+2", 100.0},  {"4.-5", 4.5}, {"-4.-5", -4.5},  {"0.00-5.5", -5.5}, {"1e-400", 0.0},
      {"0.1", 0.1},  // correctly rounded, not accumulated
  };
  for (const auto& c : cases) {
    Number n = ParseNumber(c.token);
    ASSERT_EQ(n.type, Number::Type::Real) << c.token;
    // Exact comparison is meant: a result one bit off should fail.
    EXPECT_EQ(n.real, c.want) << c.token;
  }
}

TEST(ParseNumberTest, NegativeRealZeroKeepsItsSign) {
  Number n = ParseNumber("-0.0");
  ASSERT_EQ(n.type, Number::Type::Real);
  // -0.0 == 0.0 holds, so only signbit can show the sign. -1e-400 gets there through the underflow
  // branch of ToReal.
  EXPECT_TRUE(std::signbit(n.real));
  EXPECT_EQ(ParseNumber("-1e-400").real, 0.0);
  EXPECT_TRUE(std::signbit(ParseNumber("-1e-400").real));
}

TEST(ParseNumberTest, UnreadableTokens) {
  // In 1,000.5 the comma is taken as the point, which leaves the second point unread. 1e400 has
  // valid syntax but is too large for a double, and 5) is a token the lexer does produce.
  for (const char* token : {"-", "+", ".", "-.", "--5", "1.2.3", "12abc", "1e", "1e+", "1,000.5",
                            "inf", "+inf", "-nan", "0x10", "1e400", "5)", "1..2"}) {
    EXPECT_EQ(ParseNumber(token).type, Number::Type::Invalid) << token;
  }
}

TEST(FormatRealTest, ShortestWithoutExponent) {
  struct Case {
    double v;
    const char* want;
  };
  // 1e20 and 1.5e-7 are values that general notation would write with an exponent.
  const Case cases[] = {
      {612.0, "612.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {-12.75, "-12.75"},
      {1e20, "100000000000000000000.0"},
      {1.5e-7, "0.00000015"},
      {std::numeric_limits<double>::infinity(), "0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatReal(c.v), c.want);
}

TEST(FormatRealTest, ReadsBackToTheSameBits) {
  // Includes the smallest and largest positive doubles and the neighbour of 1.0, where one lost
  // digit would change the value.
  for (double v : {0.1 + 0.2, 1.0 / 3.0, -123456.789e-5, 5e-324, 1.7976931348623157e308,
                   std::nextafter(1.0, 2.0), -0.0}) {
    std::string text = FormatReal(v);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    Number n = ParseNumber(text);
    ASSERT_EQ(n.type, Number::Type::Real) << text;
    // Bytes are compared because == would accept 0.0 for -0.0.
    EXPECT_EQ(std::memcmp(&n.real, &v, sizeof v), 0) << text;
  }
}

}  // namespace
}  // namespace brisven::pdfcore::syntax
