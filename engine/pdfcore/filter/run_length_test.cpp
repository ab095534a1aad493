#include "engine/pdfcore/filter/run_length.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/filter/bounded_output.h"
#include "engine/pdfcore/filter/test_encoders.h"

namespace brisven::pdfcore::filter {
namespace {

using namespace std::string_literals;

TEST(RunLengthDecodeTest, Cases) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"\x02"
       "abc\x80",
       "abc"},                                            // a literal run, then the end
      {"\xfex\x81y\x80", "xxx" + std::string(128, 'y')},  // repeats of 3 and of 128
      {"\x00"
       "a\x80\x02"
       "bcd"s,
       "a"},  // nothing after the end counts
      {"\x00"
       "a\xfd"
       "b"s,
       "abbbb"},  // no end marker
      {"\x05"
       "ab",
       "ab"},  // a literal run cut short
      {"\x00"
       "a\xff"s,
       "a"},  // a repeat without its byte
      {"\x80", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto got = RunLengthDecode(c.in, 1000);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
  std::string mixed = "aaaaab" + std::string(300, 'c') + "defg" + std::string(130, 'h');
  EXPECT_EQ(RunLengthDecode(testing::RunLengthEncode(mixed), 1000), mixed);
}

TEST(RunLengthDecodeTest, OutputBoundStopsTheDecoder) {
  EXPECT_EQ(RunLengthDecode("\x81x\x80", 128)->size(), 128u);  // exactly at the bound
  for (std::string in : {"\x81x\x80"s,
                         "\x00"
                         "a\x7f"s +
                             std::string(128, 'b')}) {
    auto r = RunLengthDecode(in, 127);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "runlength: decoded data exceeds 127 bytes");
    EXPECT_NE(r.error().Find<OutputLimitExceeded>(), nullptr);
  }
}

}  // namespace
}  // namespace brisven::pdfcore::filter
