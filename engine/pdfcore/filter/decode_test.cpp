/*
 * Checks the chain walk from the outside: PDF dictionary text is parsed, matching data is produced
 * by test encoders, and the decoded bytes, leftover filters and errors are compared. Encoders are
 * nested in the reverse of the /Filter order, since the first filter listed undoes the last
 * encoding applied.
 */
#include "engine/pdfcore/filter/decode.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/filter/bounded_output.h"
#include "engine/pdfcore/filter/test_encoders.h"
#include "engine/pdfcore/syntax/parser.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/unsupported.h"

namespace brisven::pdfcore::filter {
namespace {

using pdfcore::testing::Deflate;

// The dictionary is copied out while the parsed temporary is still alive. The text must be a
// well-formed dictionary, because the result is dereferenced unchecked.
Dict ParseDict(std::string_view text) { return *syntax::ParseDirect(text, 0)->AsDict(); }

TEST(DecodeStreamDataTest, DecodedStagesThenOthersPassThrough) {
  std::string z = Deflate("payload");
  auto plain = DecodeStreamData(ParseDict("<<>>"), "raw", 100);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->data, "raw");
  EXPECT_TRUE(plain->remaining.empty());

  auto flate = DecodeStreamData(ParseDict("<</Filter /FlateDecode>>"), z, 100);
  EXPECT_EQ(flate->data, "payload");

  // z is already deflated, so deflating it again needs two stages, the second reading the first
  // one's output.
  auto twice = DecodeStreamData(ParseDict("<</Filter [/Fl /FlateDecode]>>"), Deflate(z), 100);
  EXPECT_EQ(twice->data, "payload");

  // The last FlateDecode could be decoded by itself but must stay, because its input is what
  // DCTDecode would produce. It also has no entry in the parameter array, which is one shorter
  // than the filter list.
  auto mixed = DecodeStreamData(
      ParseDict("<</Filter [/FlateDecode /DCTDecode /FlateDecode] /DecodeParms [null <</Q 1>>]>>"),
      Deflate("jpeg bytes"), 100);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->data, "jpeg bytes");
  EXPECT_EQ(mixed->remaining, (std::vector<std::string>{"DCTDecode", "FlateDecode"}));
  // Index 0 of the leftovers is index 1 of the chain, so finding /Q here shows that parameters
  // stay paired with their filter.
  EXPECT_EQ(mixed->remaining_parms[0].AsDict()->Get("Q").AsInteger(), 1);

  // Hex 6A is the letter j; the ASCII stage is removed and the image filter is left.
  auto image = DecodeStreamData(ParseDict("<</Filter [/AHx /DCTDecode]>>"), "6A>", 100);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->data, "j");
  EXPECT_EQ(image->remaining, std::vector<std::string>{"DCTDecode"});

  auto unknown = DecodeStreamData(ParseDict("<</Filter /InventedDecode>>"), "raw", 100);
  EXPECT_EQ(unknown->data, "raw");
  EXPECT_EQ(unknown->remaining, std::vector<std::string>{"InventedDecode"});
}

// Every filter under both its names, alone and before Flate with a PNG
// predictor, and LZW with a predictor of its own.
TEST(DecodeStreamDataTest, EveryFilterAloneAndChained) {
  using namespace testing;
  // These are 64 bytes, so rows of 6 leave a last row of 4 and the predictor has to cope with a
  // short final row.
  const std::string plain = "0 1 2 3 4 5 6 7 8 9 " + std::string(40, '=') + " end";
  const std::string predicted = Deflate(PngUpPredict(plain, 6));
  // The null belongs to the outer filter and the dictionary to Flate, the second in each chain
  // that uses this text.
  const char* chained_parms = " /DecodeParms [null <</Predictor 12 /Columns 6>>]";
  struct Case {
    std::string dict;
    std::string data;
  };
  const Case cases[] = {
      {"/Filter /ASCIIHexDecode", AsciiHexEncode(plain)},
      {"/Filter /AHx", AsciiHexEncode(plain)},
      {"/Filter /ASCII85Decode", Ascii85Encode(plain)},
      {"/Filter /A85", Ascii85Encode(plain)},
      {"/Filter /LZWDecode", LzwEncode(plain)},
      {"/Filter /LZW /DecodeParms <</EarlyChange 0>>", LzwEncode(plain, false)},
      {"/Filter /RunLengthDecode", RunLengthEncode(plain)},
      {"/Filter /RL", RunLengthEncode(plain)},
      {"/Filter [/ASCIIHexDecode /FlateDecode]" + std::string(chained_parms),
       AsciiHexEncode(predicted)},
      {"/Filter [/ASCII85Decode /Fl]" + std::string(chained_parms), Ascii85Encode(predicted)},
      {"/Filter [/LZWDecode /FlateDecode]" + std::string(chained_parms), LzwEncode(predicted)},
      {"/Filter [/RunLengthDecode /FlateDecode]" + std::string(chained_parms),
       RunLengthEncode(predicted)},
      {"/Filter /LZWDecode /DecodeParms <</Predictor 12 /Columns 6 /EarlyChange 0>>",
       LzwEncode(PngUpPredict(plain, 6), false)},
  };
  // The bound of 1000 has to hold the deflated bytes between two stages as well as the final text.
  for (const Case& c : cases) {
    auto d = DecodeStreamData(ParseDict("<<" + c.dict + ">>"), c.data, 1000);
    ASSERT_TRUE(d) << c.dict << ": " << d.error().text();
    EXPECT_EQ(d->data, plain) << c.dict;
    EXPECT_TRUE(d->remaining.empty()) << c.dict;
  }
}

TEST(DecodeStreamDataTest, EveryDecoderHasTheBound) {
  // One byte more than the bound of 1999 used below, so each decoder has to stop at the very last
  // byte.
  const std::string big(2000, 'x');
  const std::string cases[][2] = {
      {"/FlateDecode", Deflate(big)},
      {"/LZWDecode", testing::LzwEncode(big)},
      {"/ASCIIHexDecode", testing::AsciiHexEncode(big)},
      {"/ASCII85Decode", testing::Ascii85Encode(big)},
      {"/RunLengthDecode", testing::RunLengthEncode(big)},
  };
  for (const auto& [filter, data] : cases) {
    auto r = DecodeStreamData(ParseDict("<</Filter " + filter + ">>"), data, 1999);
    ASSERT_FALSE(r) << filter;
    EXPECT_NE(r.error().text().find("decoded data exceeds 1999 bytes"), std::string::npos);
    // The tag lets callers tell a bound stop from corrupt data without reading the message.
    EXPECT_NE(r.error().Find<OutputLimitExceeded>(), nullptr) << filter;
  }
}

TEST(DecodeStreamDataTest, PredictorFromDecodeParms) {
  // Two rows of type 2 (add the byte above) with two columns. The first row adds zeros and gives 1
  // 2; the second gives 1+1=2 and 1+2=3. The parameters are a lone dictionary beside a one-filter
  // array, so that form is covered too.
  std::string rows("\x02\x01\x02\x02\x01\x01", 6);
  auto d = DecodeStreamData(
      ParseDict("<</Filter [/FlateDecode] /DecodeParms <</Predictor 12 /Columns 2>>>>"),
      Deflate(rows), 100);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->data, std::string("\x01\x02\x02\x03", 4));
}

TEST(DecodeStreamDataTest, FilterChainLimit) {
  // No filter is called /A, so a chain within the limit passes through undecoded and the length
  // alone decides between the two cases.
  std::string eight = "<</Filter [/A /A /A /A /A /A /A /A]>>";
  EXPECT_TRUE(DecodeStreamData(ParseDict(eight), "x", 100));
  std::string nine = "<</Filter [/A /A /A /A /A /A /A /A /A]>>";
  auto r = DecodeStreamData(ParseDict(nine), "x", 100);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("filter chain"), std::string::npos);
}

TEST(DecodeFullyTest, RefusesWhatItCannotDecode) {
  for (const char* filter : {"InventedDecode", "DCTDecode"}) {
    // The hex stage succeeds and yields x, so the error has to name the second filter, not the
    // first.
    auto r = DecodeFully(ParseDict("<</Filter [/AHx /" + std::string(filter) + "]>>"), "78>", 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "unsupported filter /" + std::string(filter));
    EXPECT_NE(r.error().Find<Unsupported>(), nullptr);
  }
  EXPECT_FALSE(DecodeFully(ParseDict("<</Filter 5>>"), "x", 100));
  // Eight bytes with no filter against a bound of 3: no decoder runs, so DecodeFully's own size
  // check must refuse them.
  EXPECT_FALSE(DecodeFully(ParseDict("<<>>"), "too long", 3));
  EXPECT_EQ(DecodeFully(ParseDict("<</Filter /FlateDecode>>"), Deflate("ok"), 100), "ok");
}

}  // namespace
}  // namespace brisven::pdfcore::filter
