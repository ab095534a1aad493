#include "engine/pdfcore/filter/decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/pdfcore/syntax/parser.h"

namespace brisven::pdfcore::filter {
namespace {

std::string Deflate(std::string_view data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           data.size());
  out.resize(size);
  return out;
}

Dict ParseDict(std::string_view text) { return *syntax::ParseDirect(text, 0)->AsDict(); }

TEST(DecodeStreamDataTest, FlateStagesDecodeOthersPassThrough) {
  std::string z = Deflate("payload");
  auto plain = DecodeStreamData(ParseDict("<<>>"), "raw", 100);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->data, "raw");
  EXPECT_TRUE(plain->remaining.empty());

  auto flate = DecodeStreamData(ParseDict("<</Filter /FlateDecode>>"), z, 100);
  EXPECT_EQ(flate->data, "payload");

  auto twice = DecodeStreamData(ParseDict("<</Filter [/Fl /FlateDecode]>>"), Deflate(z), 100);
  EXPECT_EQ(twice->data, "payload");

  auto mixed = DecodeStreamData(
      ParseDict("<</Filter [/FlateDecode /DCTDecode /FlateDecode] /DecodeParms [null <</Q 1>>]>>"),
      Deflate("jpeg bytes"), 100);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->data, "jpeg bytes");
  EXPECT_EQ(mixed->remaining, (std::vector<std::string>{"DCTDecode", "FlateDecode"}));
  EXPECT_EQ(mixed->remaining_parms[0].AsDict()->Get("Q").AsInteger(), 1);

  auto other = DecodeStreamData(ParseDict("<</Filter /LZWDecode>>"), "lzw", 100);
  EXPECT_EQ(other->data, "lzw");
  EXPECT_EQ(other->remaining, std::vector<std::string>{"LZWDecode"});
}

TEST(DecodeStreamDataTest, PredictorFromDecodeParms) {
  std::string rows("\x02\x01\x02\x02\x01\x01", 6);
  auto d = DecodeStreamData(
      ParseDict("<</Filter [/FlateDecode] /DecodeParms <</Predictor 12 /Columns 2>>>>"),
      Deflate(rows), 100);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->data, std::string("\x01\x02\x02\x03", 4));
}

TEST(DecodeStreamDataTest, FilterChainLimit) {
  std::string eight = "<</Filter [/A /A /A /A /A /A /A /A]>>";
  EXPECT_TRUE(DecodeStreamData(ParseDict(eight), "x", 100));
  std::string nine = "<</Filter [/A /A /A /A /A /A /A /A /A]>>";
  auto r = DecodeStreamData(ParseDict(nine), "x", 100);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("filter chain"), std::string::npos);
}

TEST(DecodeFullyTest, RefusesWhatItCannotDecode) {
  auto r = DecodeFully(ParseDict("<</Filter /ASCII85Decode>>"), "x", 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "unsupported filter /ASCII85Decode");
  EXPECT_FALSE(DecodeFully(ParseDict("<</Filter 5>>"), "x", 100));
  EXPECT_FALSE(DecodeFully(ParseDict("<<>>"), "too long", 3));
  EXPECT_EQ(DecodeFully(ParseDict("<</Filter /FlateDecode>>"), Deflate("ok"), 100), "ok");
}

}  // namespace
}  // namespace brisven::pdfcore::filter
