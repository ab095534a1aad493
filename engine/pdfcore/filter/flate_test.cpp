/*
 * Feeds zlib-made streams, whole, cut and altered, through FlateDecode to pin down which damage
 * still yields output and where the bound bites.
 */
#include "engine/pdfcore/filter/flate.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace brisven::pdfcore::filter {
namespace {

std::string Deflate(std::string_view data, int window_bits = 15) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  // Sized by deflateBound so that the single Z_FINISH call below can complete the stream.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(FlateDecodeTest, RoundTripAndRawDeflate) {
  // Longer than one 64 KiB output step, so the decoder has to loop.
  std::string text(200000, 'a');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>(i);
  EXPECT_EQ(FlateDecode(Deflate(text), 1 << 20), text);
  EXPECT_EQ(FlateDecode(Deflate(text, -15), 1 << 20), text);
  EXPECT_EQ(FlateDecode("", 10), "");
}

TEST(FlateDecodeTest, OutputBoundStopsTheDecoder) {
  std::string bomb = Deflate(std::string(1 << 20, '\0'));
  ASSERT_LT(bomb.size(), 2000u);
  auto r = FlateDecode(bomb, (1 << 20) - 1);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("exceeds"), std::string::npos);
  EXPECT_EQ(FlateDecode(bomb, 1 << 20)->size(), size_t{1} << 20);  // exactly at the bound
}

TEST(FlateDecodeTest, DamagedData) {
  std::string text = "The quick brown fox jumps over the lazy dog. " + std::string(500, 'x');
  std::string z = Deflate(text);
  auto truncated = FlateDecode(z.substr(0, z.size() / 2), 1 << 20);
  ASSERT_TRUE(truncated);
  EXPECT_EQ(text.compare(0, truncated->size(), *truncated), 0);  // a prefix of the original
  std::string bad_checksum = z;
  // The last byte is part of the zlib checksum, checked after all the text is out, so the full
  // text is still returned.
  bad_checksum.back() ^= 0x55;
  EXPECT_EQ(FlateDecode(bad_checksum, 1 << 20), text);
  // Byte FF is no zlib header, and as raw deflate its low bits select the reserved block type, so
  // both passes fail without output.
  EXPECT_FALSE(FlateDecode("\xff\xff\xff\xff garbage", 1 << 20));
}

}  // namespace
}  // namespace brisven::pdfcore::filter
