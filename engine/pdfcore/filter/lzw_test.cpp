#include "engine/pdfcore/filter/lzw.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/pdfcore/filter/bounded_output.h"
#include "engine/pdfcore/filter/test_encoders.h"
#include "engine/pdfcore/syntax/parser.h"

namespace brisven::pdfcore::filter {
namespace {

using testing::LzwEncode;

// Bytes that fill the code table several times over: the codes go through
// every width from 9 to 12 bits and the table is cleared again and again.
std::string Noise(size_t n) {
  std::mt19937 rng(7);
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>("abcdefgh"[rng() % 8]);
  return out;
}

// The example the format's own description gives: "-----A---B".
TEST(LzwDecodeTest, ReferenceExample) {
  const std::string codes("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9);
  EXPECT_EQ(LzwDecode(codes, true, 100), "-----A---B");
  EXPECT_EQ(LzwEncode("-----A---B"), codes);
}

TEST(LzwDecodeTest, CodeWidthsAndEarlyChange) {
  const std::string data = Noise(60000);
  for (bool early : {true, false}) {
    const std::string codes = LzwEncode(data, early);
    EXPECT_EQ(LzwDecode(codes, early, 1 << 20), data) << early;
    // Read with the other setting, the codes go wrong at the first width change.
    auto other = LzwDecode(codes, !early, 1 << 20);
    EXPECT_TRUE(!other || *other != data) << early;
  }
}

// The entry the last code makes can widen the codes just before the end
// code; one of these lengths ends exactly there under each setting, where
// the end code read one bit too short would be an entry's code.
TEST(LzwDecodeTest, WidthChangeAtTheLastCode) {
  std::mt19937 rng(3);
  std::string data;  // about one code per byte: 10 bits run out near 800 bytes
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(rng());
  for (bool early : {true, false}) {
    for (size_t n = 700; n <= data.size(); ++n) {
      const std::string part = data.substr(0, n);
      ASSERT_EQ(LzwDecode(LzwEncode(part, early), early, 1 << 20), part) << early << " " << n;
    }
  }
}

TEST(LzwDecodeTest, DamagedData) {
  const std::string codes = LzwEncode(Noise(5000));
  auto cut = LzwDecode(codes.substr(0, codes.size() / 2), true, 1 << 20);
  ASSERT_TRUE(cut);  // no end code: what was decoded
  EXPECT_EQ(Noise(5000).compare(0, cut->size(), *cut), 0);
  EXPECT_GT(cut->size(), 1000u);
  // A code past the table: 256, 65, then 300 when the next entry is 258.
  const std::string ahead("\x80\x10\x65\x80", 4);
  EXPECT_EQ(LzwDecode(ahead, true, 100), "A");
  // An entry code right after a clear, before any output.
  auto error = LzwDecode(std::string("\x80\x40\x80", 3), true, 100);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().text(), "lzw: corrupt data");
  EXPECT_EQ(LzwDecode("", true, 100), "");
}

TEST(LzwDecodeTest, OutputBoundStopsTheDecoder) {
  const std::string data(100000, 'x');  // long strings per code
  const std::string codes = LzwEncode(data);
  EXPECT_EQ(LzwDecode(codes, true, data.size()), data);  // exactly at the bound
  auto r = LzwDecode(codes, true, data.size() - 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "lzw: decoded data exceeds 99999 bytes");
  EXPECT_NE(r.error().Find<OutputLimitExceeded>(), nullptr);
}

TEST(LzwDecodeTest, EarlyChangeParameter) {
  auto read = [](std::string_view text) {
    auto v = syntax::ParseDirect(text, 0);
    return ReadEarlyChange(v->AsDict());
  };
  EXPECT_EQ(ReadEarlyChange(nullptr), true);
  EXPECT_EQ(read("<<>>"), true);
  EXPECT_EQ(read("<</EarlyChange 0>>"), false);
  EXPECT_EQ(read("<</EarlyChange 1>>"), true);
  for (const char* bad : {"<</EarlyChange 2>>", "<</EarlyChange /No>>", "<</EarlyChange -1>>"}) {
    auto r = read(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), "lzw: /EarlyChange is neither 0 nor 1");
  }
}

}  // namespace
}  // namespace brisven::pdfcore::filter
