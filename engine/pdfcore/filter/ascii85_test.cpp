#include "engine/pdfcore/filter/ascii85.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/pdfcore/filter/bounded_output.h"
#include "engine/pdfcore/filter/test_encoders.h"

namespace brisven::pdfcore::filter {
namespace {

using namespace std::string_literals;

TEST(Ascii85DecodeTest, Cases) {
  struct Case {
    std::string in;
    std::optional<std::string> want;  // nullopt: an error
  };
  const Case cases[] = {
      {"9jqo^BlbD-BleB1DJ+*+F(f,q~>", "Man is distinguished"},
      {"9jqo ^Bl\nbD-Bl\reB1DJ+*+F(f,q", "Man is distinguished"},  // white space, no marker
      {"z@:E^~>", "\0\0\0\0abc"s},  // 'z' for four zero bytes; a last group of four
      {"zz~>", std::string(8, '\0')},
      {"@:~>", "a"},  // a last group of two gives one byte
      {"~>", ""},
      {"", ""},
      {"@:E^~>@:E^", "abc"},      // nothing after the marker counts
      {"9jqo^@~>", "Man "},       // a last group of one is no byte
      {"9jqo^@z~>", "Man "},      // 'z' inside a group
      {"9jqo^s8W-\"~>", "Man "},  // a group worth more than four bytes
      {"9jqo^{~>", "Man "},       // a byte outside '!'..'u'
      {"{~>", std::nullopt},      // ... before any output
      {"@~>", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = Ascii85Decode(c.in, 100);
    if (!c.want) {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().text(), "ascii85: corrupt data");
      continue;
    }
    ASSERT_TRUE(got) << c.in << ": " << got.error().text();
    EXPECT_EQ(*got, *c.want) << c.in;
  }
}

TEST(Ascii85DecodeTest, RoundTripOfEveryByteAndLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t n = 0; n <= 9; ++n) {
    const std::string data = all.substr(0, n) + all;
    EXPECT_EQ(Ascii85Decode(testing::Ascii85Encode(data), 1000), data) << n;
  }
}

TEST(Ascii85DecodeTest, OutputBoundStopsTheDecoder) {
  EXPECT_EQ(Ascii85Decode("zz~>", 8)->size(), 8u);  // exactly at the bound
  // A 'z', a last group, a whole group past the bound.
  for (const char* in : {"zz~>", "z@:E^~>", "9jqo^BlbD-~>"}) {
    auto r = Ascii85Decode(in, 5);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().text(), "ascii85: decoded data exceeds 5 bytes");
    EXPECT_NE(r.error().Find<OutputLimitExceeded>(), nullptr);
  }
}

}  // namespace
}  // namespace brisven::pdfcore::filter
