/*
 * Checks the printed form of doubles against a table and at the largest value, then checks that
 * the object form picks integer or real from the printed text rather than from the double.
 */
#include "engine/pdfcore/ops/content_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace brisven::pdfcore {
namespace {

TEST(FormatContentNumberTest, Table) {
  struct Case {
    double in;
    std::string want;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {12, "12"},
      {-20, "-20"},
      {0.5, "0.5"},
      {13.872, "13.872"},
      {13.872 * 3, "41.616"},  // binary noise is not printed
      {283.832, "283.832"},
      {1e-7, "0"},
      {-1e-7, "0"},
      {1e20, "100000000000000000000"},
      {-1.5e-3, "-0.0015"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatContentNumber(c.in), c.want) << c.in;
}

TEST(FormatContentNumberTest, LargestDoubleHasNoExponent) {
  std::string s = FormatContentNumber(std::numeric_limits<double>::max());
  EXPECT_EQ(s.size(), 309u);
  EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos);
}

TEST(ContentNumberObjectTest, IntegerWhenItPrintsAsOne) {
  EXPECT_EQ(ContentNumberObject(612), Object::Integer(612));
  // Prints as -20.00000 at five decimals, which trims to -20 and so counts as an integer.
  EXPECT_EQ(ContentNumberObject(-20.000001), Object::Integer(-20));
  EXPECT_EQ(ContentNumberObject(13.872 * 3), Object::Real(41.616));
  // Whole, but its 21 digits pass the 15-character limit for integers.
  EXPECT_EQ(ContentNumberObject(1e20), Object::Real(1e20));
  // The text for NaN is 0, hence an integer.
  EXPECT_EQ(ContentNumberObject(std::numeric_limits<double>::quiet_NaN()), Object::Integer(0));
}

}  // namespace
}  // namespace brisven::pdfcore
