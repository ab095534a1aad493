#include "engine/pdfcore/filter/ascii_hex.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/pdfcore/filter/bounded_output.h"

namespace brisven::pdfcore::filter {
namespace {

TEST(AsciiHexDecodeTest, Cases) {
  struct Case {
    const char* in;
    std::optional<std::string> want;  // nullopt: an error
  };
  const Case cases[] = {
      {"61 62\n6\r3\t>", "abc"},
      {"aBcD>", "\xab\xcd"},
      {"", ""},
      {">", ""},
      {"616", "a`"},           // odd digit count: the last digit is followed by 0
      {"6>4142", "`"},         // ... also before the end marker; nothing after it counts
      {"4142", "AB"},          // no end marker
      {"41G42>", "A"},         // a stray byte after some output ends the data
      {"G41>", std::nullopt},  // ... and before any is an error
      {"4G", std::nullopt},    // a half byte is no output
  };
  for (const Case& c : cases) {
    auto got = AsciiHexDecode(c.in, 100);
    if (!c.want) {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().text(), "asciihex: corrupt data");
      continue;
    }
    ASSERT_TRUE(got) << c.in << ": " << got.error().text();
    EXPECT_EQ(*got, *c.want) << c.in;
  }
}

TEST(AsciiHexDecodeTest, OutputBoundStopsTheDecoder) {
  EXPECT_EQ(AsciiHexDecode("414243>", 3), "ABC");  // exactly at the bound
  for (const char* in : {"414243>", "41424>"}) {   // the padded half byte counts too
    auto r = AsciiHexDecode(in, 2);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().text(), "asciihex: decoded data exceeds 2 bytes");
    EXPECT_NE(r.error().Find<OutputLimitExceeded>(), nullptr);
  }
}

}  // namespace
}  // namespace brisven::pdfcore::filter
