/*
 * Exercises Unpredict on rows small enough to work out by hand, and ReadPredictorParams on values
 * inside and outside its limits. The Unpredict tests fill PredictorParams directly and compare the
 * whole string afterwards, so a leftover row type byte or a wrong length fails as well as a wrong
 * value.
 */
#include "engine/pdfcore/filter/predictor.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore::filter {
namespace {

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(PredictorTest, PngRowTypes) {
  PredictorParams p{.predictor = 12, .colors = 1, .bits_per_component = 8, .columns = 3};
  // Rows build on the decoded row above. The average row follows 5 6 7, so it starts 1 + (0 + 5) /
  // 2 = 3, then 1 + (3 + 6) / 2 = 5, rounding down.
  std::string data = Bytes({0, 1, 2, 3,  // none
                            2, 1, 1, 1,  // up
                            1, 5, 1, 1,  // sub
                            3, 1, 1, 1,  // average
                            4, 1, 2, 3,  // paeth
                            9, 7, 7, 7,  // unknown type: as none
                            2, 1});      // short last row
  Unpredict(p, data);
  EXPECT_EQ(data, Bytes({1, 2, 3, 2, 3, 4, 5, 6, 7, 3, 5, 7, 4, 7, 10, 7, 7, 7, 8}));
}

TEST(PredictorTest, PngBytesPerPixelFromColorsAndBits) {
  PredictorParams p{.predictor = 10, .colors = 2, .bits_per_component = 8, .columns = 2};
  // The row type byte 1 selects "sub" although the predictor is 10. Two one-byte colours make the
  // left neighbour two bytes back: 1 + 10 and 2 + 20.
  std::string data = Bytes({1, 10, 20, 1, 2});
  Unpredict(p, data);
  EXPECT_EQ(data, Bytes({10, 20, 11, 22}));
}

TEST(PredictorTest, Tiff) {
  PredictorParams p8{.predictor = 2, .colors = 2, .bits_per_component = 8, .columns = 2};
  std::string a = Bytes({10, 20, 1, 2, 5, 5, 1, 1});
  Unpredict(p8, a);
  EXPECT_EQ(a, Bytes({10, 20, 11, 22, 5, 5, 6, 6}));  // each row starts afresh

  PredictorParams p16{.predictor = 2, .colors = 1, .bits_per_component = 16, .columns = 2};
  // Samples are added as big-endian 16-bit numbers, so the carry crosses bytes: 0x00FF + 0x0001 =
  // 0x0100.
  std::string b = Bytes({0x00, 0xFF, 0x00, 0x01});
  Unpredict(p16, b);
  EXPECT_EQ(b, Bytes({0x00, 0xFF, 0x01, 0x00}));

  PredictorParams p1{.predictor = 2, .colors = 1, .bits_per_component = 1, .columns = 8};
  // One-bit sums wrap modulo 2: 1000 0000 becomes all ones, and the second row, starting afresh,
  // turns 0100 0000 into 0111 1111.
  std::string c = Bytes({0x80, 0x40});
  Unpredict(p1, c);
  EXPECT_EQ(c, Bytes({0xFF, 0x7F}));
}

TEST(PredictorTest, ParamsAreChecked) {
  auto parms = [](std::initializer_list<std::pair<const char*, int64_t>> kv) {
    Dict d;
    for (auto& [k, v] : kv) d.Set(k, Object::Integer(v));
    return d;
  };
  Dict ok = parms({{"Predictor", 12}, {"Columns", 5}});
  auto p = ReadPredictorParams(&ok);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->columns, 5);
  EXPECT_EQ(ReadPredictorParams(nullptr)->predictor, 1);
  Dict at_caps = parms({{"Predictor", 12},
                        {"Colors", limits::kMaxPredictorColors},
                        {"Columns", limits::kMaxPredictorColumns}});
  EXPECT_TRUE(ReadPredictorParams(&at_caps));
  for (Dict bad : {parms({{"Predictor", 3}}), parms({{"Predictor", 12}, {"Colors", 0}}),
                   parms({{"Predictor", 12}, {"Colors", limits::kMaxPredictorColors + 1}}),
                   parms({{"Predictor", 2}, {"BitsPerComponent", 3}}),
                   parms({{"Predictor", 12}, {"Columns", 0}}),
                   parms({{"Predictor", 12}, {"Columns", limits::kMaxPredictorColumns + 1}}),
                   parms({{"Predictor", 12}, {"Columns", int64_t{1} << 40}})}) {
    EXPECT_FALSE(ReadPredictorParams(&bad));
  }
}

TEST(PredictorTest, HugeColumnsDoNotSizeBuffers) {
  // A full row would be 2^31 * 32 * 16 / 8 = 2^37 bytes, so working memory has to follow the four
  // bytes of data instead.
  PredictorParams p{
      .predictor = 15, .colors = 32, .bits_per_component = 16, .columns = int64_t{1} << 31};
  std::string data = Bytes({2, 1, 2, 3});
  Unpredict(p, data);
  EXPECT_EQ(data, Bytes({1, 2, 3}));
}

}  // namespace
}  // namespace brisven::pdfcore::filter
