/*
 * Checks FixedDeflate against zlib, which decodes its streams and gives the size to measure them
 * by. Inflated turns a stream back into bytes, or into an error text that then fails the
 * comparison. Generated data comes from fixed seeds, so a failure can be repeated.
 */
#include "engine/pdfcore/write/fixed_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace brisven::pdfcore::write {
namespace {

// What zlib's inflate makes of `stream`, or a note of its error.
std::string Inflated(const std::string& stream, size_t size) {
  // The spare byte lets a stream that decodes one byte too long show as a mismatch, and gives
  // empty input a buffer that isn't empty.
  std::string out(size + 1, '\0');
  uLongf length = out.size();
  const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                            reinterpret_cast<const Bytef*>(stream.data()), stream.size());
  if (rc != Z_OK) return "<zlib error " + std::to_string(rc) + ">";
  out.resize(length);
  return out;
}

size_t ZlibSize(const std::string& data) {
  uLongf length = compressBound(data.size());
  std::string out(length, '\0');
  // On entry length is the buffer's capacity; compress sets it to the size written.
  compress(reinterpret_cast<Bytef*>(out.data()), &length,
           reinterpret_cast<const Bytef*>(data.data()), data.size());
  return length;
}

const std::string kForm =
    "BT\n/F1 12 Tf\n0.5 0.5 0.5 RG\n0.5 0.5 0.5 rg\n0 Tw\n0 Tr\n1 0 0 1 0 3 Tm\n"
    "(CONFIDENTIAL - Page 1 of 2000) Tj\nET\n";

TEST(FixedDeflateTest, ZlibInflatesEveryShapeBackToTheInput) {
  std::string every_byte;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  }
  std::string far_repeat(40'000, '\0');
  std::mt19937 noise(7);
  for (char& c : far_repeat) c = static_cast<char>(noise());
  far_repeat.replace(33'500, 300, far_repeat.substr(0, 300));  // beyond the window
  // This copy lies 29,000 bytes after its source, inside the 32,768 a distance can reach; the one
  // above lies 33,500 after.
  far_repeat.replace(39'000, 300, far_repeat.substr(10'000, 300));
  // Inputs under three bytes never reach the match search. The 999 equal bytes become one literal,
  // three matches of 258 and one of 224, at distance 1, so each match overlaps its own source.
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"two bytes", "xy"},
      {"every byte value, three times", every_byte},
      {"one byte repeated past the longest match", std::string(999, 'a')},
      {"a stamp's form", kForm},
      {"a phrase repeated", std::string(20, ' ') + "0.5 0.5 0.5 rg 0.5 0.5 0.5 RG q Q q Q"},
      {"repeats near and beyond the window", far_repeat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Inflated(FixedDeflate(c.data), c.data.size()), c.data);
  }
}

TEST(FixedDeflateTest, RandomTextOfFewLettersRoundTrips) {
  std::mt19937 random(20261220);
  for (int i = 0; i < 2000; ++i) {
    const size_t size = random() % 1500;
    // One letter gives a single long run, six give shorter, scattered matches.
    const int letters = 1 + static_cast<int>(random() % 6);
    std::string data;
    for (size_t k = 0; k < size; ++k) data.push_back(static_cast<char>('a' + random() % letters));
    const std::string stream = FixedDeflate(data);
    ASSERT_EQ(Inflated(stream, data.size()), data) << "case " << i;
  }
}

TEST(FixedDeflateTest, SmallTextCompressesAboutAsWellAsZlib) {
  const std::string stream = FixedDeflate(kForm);
  EXPECT_LT(stream.size(), kForm.size());
  EXPECT_LE(stream.size(), ZlibSize(kForm) + 8);
}

}  // namespace
}  // namespace brisven::pdfcore::write
