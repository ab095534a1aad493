// The structural streams under every filter the reader decodes: each file
// reads to the same objects as its Flate twin, from its cross-reference
// data and not by scanning.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/filter/test_encoders.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/testing/pdf_builder.h"

namespace brisven::pdfcore {
namespace {

using namespace filter::testing;
using pdfcore::testing::Deflate;
using pdfcore::testing::PdfBuilder;
using pdfcore::testing::StreamBody;
using pdfcore::testing::XrefRow;

// Cross-reference rows are 7 bytes (/W [1 4 2]): one row per predictor row.
constexpr size_t kColumns = 7;

// The two halves must agree: entries has to name the filters that undo encode, outermost first, or
// the reader cannot get the data back.
struct Encoding {
  std::string name;
  std::string entries;  // /Filter and /DecodeParms
  std::function<std::string(std::string_view)> encode;
};

// Flate under a PNG predictor, then `encode` on top.
std::string OverPredictedFlate(std::string_view data, std::string (*encode)(std::string_view)) {
  // Prediction comes first and `encode` last, because a reader applies the /Filter array from left
  // to right and undoes the predictor as part of Flate.
  return encode(Deflate(PngUpPredict(data, kColumns)));
}

std::vector<Encoding> Encodings() {
  // Closes the array that each chained case opens with its own filter. The null stands for that
  // first filter, so the predictor parameters pair with /FlateDecode, the second.
  const std::string chained = " /FlateDecode] /DecodeParms [null <</Predictor 12 /Columns 7>>]";
  return {
      {"ASCIIHex", "/Filter /ASCIIHexDecode", AsciiHexEncode},
      {"ASCII85", "/Filter /ASCII85Decode", Ascii85Encode},
      {"LZW", "/Filter /LZWDecode", [](std::string_view d) { return LzwEncode(d); }},
      {"LZW, EarlyChange 0", "/Filter /LZWDecode /DecodeParms <</EarlyChange 0>>",
       [](std::string_view d) { return LzwEncode(d, false); }},
      {"RunLength", "/Filter /RunLengthDecode", RunLengthEncode},
      {"ASCIIHex, Flate, PNG", "/Filter [/ASCIIHexDecode" + chained,
       [](std::string_view d) { return OverPredictedFlate(d, AsciiHexEncode); }},
      {"ASCII85, Flate, PNG", "/Filter [/ASCII85Decode" + chained,
       [](std::string_view d) { return OverPredictedFlate(d, Ascii85Encode); }},
      {"LZW, Flate, PNG", "/Filter [/LZWDecode" + chained,
       [](std::string_view d) {
         // LzwEncode also takes a second argument, so a captureless lambda supplies the
         // one-argument function pointer wanted here.
         return OverPredictedFlate(d, [](std::string_view x) { return LzwEncode(x); });
       }},
      {"RunLength, Flate, PNG", "/Filter [/RunLengthDecode" + chained,
       [](std::string_view d) { return OverPredictedFlate(d, RunLengthEncode); }},
      {"LZW, PNG", "/Filter /LZWDecode /DecodeParms <</Predictor 12 /Columns 7>>",
       [](std::string_view d) { return LzwEncode(PngUpPredict(d, kColumns)); }},
  };
}

// An object stream holding 10 and 11 and the cross-reference stream, both
// written with `e`.
std::string ObjectStreamPdf(const Encoding& e) {
  // Pairs of object number and offset from /First: object 10 starts at 0 and object 11 at 13, the
  // length of the first body line with its newline. Changing that line means changing the 13.
  const std::string header = "10 0 11 13 ";
  const std::string body = "<</Leaf 10>>\n[(eleven)] \r\n";
  PdfBuilder b("%PDF-1.5");
  b.Obj(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Obj(2, "<</Type /Pages /Kids [10 0 R] /Count 1>>");
  b.Obj(3,
        StreamBody("/Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " " + e.entries,
                   e.encode(header + body)));
  // Taken before object 4 is appended, because the cross-reference stream lists its own offset in
  // its rows.
  const size_t at = b.size();
  // Rows follow /Index [0 5 10 2]: five for objects 0 to 4, then two for 10 and 11, making 49
  // bytes before encoding. The last two are type 2 rows naming container 3 and the index within
  // it.
  std::string rows = XrefRow(0, 0, 65535) + XrefRow(1, b.Offset(1), 0) +
                     XrefRow(1, b.Offset(2), 0) + XrefRow(1, b.Offset(3), 0) + XrefRow(1, at, 0);
  rows += XrefRow(2, 3, 0) + XrefRow(2, 3, 1);
  b.Obj(4, StreamBody("/Type /XRef /W [1 4 2] /Size 12 /Index [0 5 10 2] /Root 1 0 R " + e.entries,
                      e.encode(rows)));
  return b.StartXref(at);
}

// Every entry as the reader holds it; the two stream kinds by kind only,
// since their dictionaries name their filters.
std::vector<std::string> Entries(Document& doc) {
  std::vector<std::string> out;
  for (size_t i = 0; i < doc.entry_count(); ++i) {
    EntryView e = doc.EntryAt(i);
    std::string line = std::to_string(e.num) + (e.free ? " free " : " ");
    switch (e.value->kind()) {
      case Kind::ObjectStream:
        line += "object stream";
        break;
      case Kind::XRefStream:
        line += "cross-reference stream";
        break;
      case Kind::Compressed:
        line += "raw " + std::string(e.value->bytes());
        break;
      default:
        line += syntax::ToPdf(*e.value);
    }
    out.push_back(line);
  }
  // Entries may be held as raw bytes, so both objects are also fetched by number and compared in
  // their parsed form.
  out.push_back("10: " + syntax::ToPdf(doc.Get({10, 0})));
  out.push_back("11: " + syntax::ToPdf(doc.Get({11, 0})));
  return out;
}

TEST(StreamFiltersTest, EachReadsLikeItsFlateTwin) {
  auto twin = Document::ReadBytes(ObjectStreamPdf({"Flate", "/Filter /FlateDecode", Deflate}));
  ASSERT_TRUE(twin) << twin.error().text();
  // The yardstick itself must come from the cross-reference stream, or the comparison below would
  // prove nothing about decoding.
  ASSERT_FALSE((*twin)->xref_rebuilt());
  const std::vector<std::string> want = Entries(**twin);
  // Guards against a twin that lost object 11, which a file with the same loss would match.
  ASSERT_EQ(want.back(), "11: [(eleven)]");

  for (const Encoding& e : Encodings()) {
    auto doc = Document::ReadBytes(ObjectStreamPdf(e));
    ASSERT_TRUE(doc) << e.name << ": " << doc.error().text();
    EXPECT_FALSE((*doc)->xref_rebuilt()) << e.name;
    EXPECT_EQ(Entries(**doc), want) << e.name;
  }
}

TEST(StreamFiltersTest, UnknownFilterStillFallsBackToTheScan) {
  // The bytes are left unencoded, so the unknown filter name alone makes the cross-reference
  // stream unreadable.
  auto doc = Document::ReadBytes(ObjectStreamPdf(
      {"invented", "/Filter /InventedDecode", [](std::string_view d) { return std::string(d); }}));
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_TRUE((*doc)->xref_rebuilt());
  // Object 10 has no header of its own for the scan to find; it exists only inside the object
  // stream, which carries the same unknown filter.
  EXPECT_TRUE((*doc)->Get({10, 0}).is_absent());
}

}  // namespace
}  // namespace brisven::pdfcore
