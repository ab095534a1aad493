/*
 * Builds small PDFs byte by byte and checks what the chain reader, the rebuild scan and the offset
 * check make of them. Chain runs the reader on a text, FindEntry picks one entry out of the
 * result, and expected offsets come from the builder or from the length of the text so far. Such a
 * length has to be taken before the section or object is appended, or startxref and /Prev would
 * name the wrong byte. Where a test must tell one failure from another, it looks for a piece of
 * the error text.
 */
#include "engine/pdfcore/file/xref.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/testing/pdf_builder.h"

namespace brisven::pdfcore {
namespace {

using testing::Deflate;
using testing::PdfBuilder;
using testing::StreamBody;
using testing::XrefRow;

// Null means the number has no entry at all, which is not the same as an entry of type Free. The
// pointer reaches into x.entries, so it is good only while x lives and its vector is unchanged.
const XrefEntry* FindEntry(const XrefData& x, uint32_t num) {
  for (const XrefEntry& e : x.entries) {
    if (e.num == num) return &e;
  }
  return nullptr;
}

base::Result<XrefData> Chain(const std::string& pdf) {
  // A new budget for each call, so what one chain decodes is not charged to the next.
  DecodeBudget budget(limits::kMaxDecodedDocumentBytes);
  return ReadXrefChain(pdf, nullptr, budget);
}

TEST(ReadXrefChainTest, ClassicTableAndTrailer) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog /Pages 2 0 R>>").Obj(2, "<</Type /Pages /Kids [] /Count 0>>");
  auto x = Chain(b.ClassicXref("/Size 3 /Root 1 0 R /Info 9 0 R /Other 5"));
  ASSERT_TRUE(x) << x.error().text();
  ASSERT_EQ(x->entries.size(), 3u);
  EXPECT_EQ(x->entries[0].type, EntryType::Free);
  EXPECT_EQ(x->entries[1].offset, b.Offset(1));
  EXPECT_EQ(x->entries[2].type, EntryType::InUse);
  EXPECT_EQ(x->trailer.Get("Root").AsRef(), (Ref{1, 0}));
  EXPECT_TRUE(x->trailer.Has("Info"));
  EXPECT_FALSE(x->trailer.Has("Other"));  // only the trailer's own keys are kept
  EXPECT_FALSE(x->rebuilt);
  EXPECT_TRUE(OffsetsHold(b.bytes(), *x));
}

TEST(ReadXrefChainTest, OffsetBelowNineAndObjectZero) {
  // Object 0 in use at offset 0 is free; object 3 at offset 5 gets no entry
  // from this section, so the older section's entry stands.
  PdfBuilder b;
  b.Obj(3, "(old)");
  const std::string first = b.ClassicXref("/Size 4");
  const size_t first_xref = b.last_xref();
  std::string pdf = first + "xref\n0 1\n0000000000 00000 n \n3 1\n0000000005 00000 n \n";
  const size_t second = first.size();
  pdf += "trailer<</Size 4 /Prev " + std::to_string(first_xref) + ">>\nstartxref\n" +
         std::to_string(second) + "\n%%EOF\n";
  auto x = Chain(pdf);
  ASSERT_TRUE(x) << x.error().text();
  EXPECT_EQ(FindEntry(*x, 0)->type, EntryType::Free);
  ASSERT_NE(FindEntry(*x, 3), nullptr);
  EXPECT_EQ(FindEntry(*x, 3)->offset, b.Offset(3));
}

TEST(ReadXrefChainTest, NewestSectionWinsIncludingFreeEntries) {
  PdfBuilder b;
  b.Obj(1, "(one)").Obj(2, "(two)");
  b.ClassicXref("/Size 3 /Root 1 0 R");
  // Adding object 1 again moves b.Offset(1) to the later copy. The table written next has to link
  // to the first one through /Prev, because /Root is given only there and is still expected at the
  // end.
  b.Obj(1, "(one, updated)");
  std::string pdf = b.ClassicXref("/Size 3");
  // A third update frees object 2.
  const size_t prev = b.last_xref();
  const size_t at = pdf.size();
  pdf += "xref\n2 1\n0000000000 00001 f \ntrailer<</Size 3 /Prev " + std::to_string(prev) +
         ">>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  auto x = Chain(pdf);
  ASSERT_TRUE(x) << x.error().text();
  EXPECT_EQ(FindEntry(*x, 1)->offset, b.Offset(1));  // the updated copy
  // The newest section's free entry hides the older in-use one. Falling through to it would bring
  // a deleted object back.
  EXPECT_EQ(FindEntry(*x, 2)->type, EntryType::Free);
  EXPECT_EQ(FindEntry(*x, 2)->gen, 1u);
  EXPECT_EQ(x->trailer.Get("Root").AsRef(), (Ref{1, 0}));  // from the oldest section
}

// startxref and /Prev hold the same offset, so the first step along the chain returns to a section
// already read. Looking for "loops" keeps the test from passing on some other failure, such as a
// malformed row.
TEST(ReadXrefChainTest, PrevLoopFailsTheChain) {
  PdfBuilder b;
  b.Obj(1, "1");
  std::string pdf = b.bytes();
  const size_t at = pdf.size();
  pdf += "xref\n0 2\n0000000000 65535 f \n0000000015 00000 n \ntrailer<</Size 2 /Prev " +
         std::to_string(at) + ">>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  auto x = Chain(pdf);
  ASSERT_FALSE(x);
  EXPECT_NE(x.error().text().find("loops"), std::string::npos);
}

TEST(ReadXrefChainTest, SectionLimit) {
  // Needs at least one section, since the last offset is dereferenced for startxref. The first
  // section written has no /Prev and so ends the chain.
  auto chain_of = [](int sections) {
    std::string pdf = "%PDF-1.4\n";
    std::optional<size_t> prev;
    for (int i = 0; i < sections; ++i) {
      const size_t at = pdf.size();
      pdf += "xref\n0 1\n0000000000 65535 f \ntrailer<</Size 1";
      if (prev) pdf += " /Prev " + std::to_string(*prev);
      pdf += ">>\n";
      // Set only after /Prev is written, so a section points at the one before it and not at
      // itself, which would be a loop.
      prev = at;
    }
    return pdf + "startxref\n" + std::to_string(*prev) + "\n%%EOF\n";
  };
  EXPECT_TRUE(Chain(chain_of(limits::kMaxXrefSections)));
  // One section over the limit has to fail. The message below spells out 1024, so a change of
  // kMaxXrefSections has to change that text too.
  auto x = Chain(chain_of(limits::kMaxXrefSections + 1));
  ASSERT_FALSE(x);
  EXPECT_NE(x.error().text().find("more than 1024 cross-reference sections"), std::string::npos);
}

TEST(ReadXrefChainTest, BrokenChains) {
  // The header with its newline is 9 bytes long, so "startxref 9" points right behind it. The
  // later cases are an unknown row letter, a subsection that covers 8388607 and 8388608, and a
  // trailer that is no dictionary.
  const char* cases[] = {
      "%PDF-1.4\n1 0 obj 1 endobj\n",         // no startxref
      "%PDF-1.4\nstartxref\n9999\n%%EOF",     // past the end
      "%PDF-1.4\njunk\nstartxref\n9\n%%EOF",  // nothing there
      "%PDF-1.4\nxref\n0 1\n0000000000 65535 q \ntrailer<<>>\nstartxref\n9\n%%EOF",
      "%PDF-1.4\nxref\n8388607 2\ntrailer<<>>\nstartxref\n9\n%%EOF",  // past the number limit
      "%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer 5\nstartxref\n9\n%%EOF",
  };
  for (const char* pdf : cases) EXPECT_FALSE(Chain(pdf)) << pdf;
}

// The filter text does two jobs: it goes into the dictionary, and when it is empty the rows are
// stored as they are. With any other text they are deflated, even if it names another filter. /W
// [1 4 2] makes each row 7 bytes.
std::string XrefStreamPdf(const std::string& rows, const std::string& extra_entries,
                          std::string_view filter = "/Filter /FlateDecode") {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog>>").Obj(2, "(two)");
  const size_t at = b.size();
  b.Obj(5, StreamBody(
               "/Type /XRef /W [1 4 2] /Root 1 0 R " + std::string(filter) + " " + extra_entries,
               filter.empty() ? rows : Deflate(rows)));
  return b.StartXref(at);
}

TEST(ReadXrefChainTest, CrossReferenceStreamEntryTypes) {
  // Without /Index the rows number objects from 0. The row of type 9 still uses up number 3, so
  // the row after it describes object 4. The last field is the generation for type 1 and the index
  // in the container for type 2.
  std::string rows = XrefRow(0, 0, 65535) + XrefRow(1, 15, 0) + XrefRow(2, 7, 3) +
                     XrefRow(9, 1, 1) + XrefRow(1, 99, 2);
  auto x = Chain(XrefStreamPdf(rows, "/Size 5"));
  ASSERT_TRUE(x) << x.error().text();
  ASSERT_EQ(x->entries.size(), 4u);  // the unknown type 9 gives object 3 no entry
  EXPECT_EQ(FindEntry(*x, 1)->offset, 15u);
  EXPECT_EQ(FindEntry(*x, 2)->type, EntryType::Compressed);
  EXPECT_EQ(FindEntry(*x, 2)->offset, 7u);
  EXPECT_EQ(FindEntry(*x, 2)->index, 3u);
  EXPECT_EQ(FindEntry(*x, 3), nullptr);
  EXPECT_EQ(FindEntry(*x, 4)->gen, 2u);
  EXPECT_EQ(x->xref_stream_offsets.size(), 1u);
  EXPECT_EQ(x->trailer.Get("Root").AsRef(), (Ref{1, 0}));
}

TEST(ReadXrefChainTest, CrossReferenceStreamIndexAndPredictors) {
  std::string rows = XrefRow(1, 100, 0) + XrefRow(1, 200, 0) + XrefRow(1, 300, 0);
  // /Index holds pairs of first number and count: the first row is object 10, the other two are 40
  // and 41, so 41 gets the third offset, 300.
  auto x = Chain(XrefStreamPdf(rows, "/Size 50 /Index [10 1 40 2]", ""));
  ASSERT_TRUE(x) << x.error().text();
  EXPECT_EQ(FindEntry(*x, 10)->offset, 100u);
  EXPECT_EQ(FindEntry(*x, 41)->offset, 300u);

  // PNG Up predictor over rows of 7 bytes.
  std::string png;
  std::string prev(7, '\0');
  for (const std::string& row : {XrefRow(1, 100, 0), XrefRow(1, 300, 1)}) {
    png.push_back(2);
    // Each byte is stored as its difference from the byte above, modulo 256; the first row is
    // taken against zeros. From 100 (0x64) to 300 (0x012C) the low byte is 0x2C - 0x64 = 0xC8, and
    // adding 0x64 back gives 0x2C again.
    for (size_t i = 0; i < row.size(); ++i) png.push_back(static_cast<char>(row[i] - prev[i]));
    prev = row;
  }
  auto p = Chain(XrefStreamPdf(png, "/Size 2 /DecodeParms <</Predictor 12 /Columns 7>>"));
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(FindEntry(*p, 1)->offset, 300u);
  EXPECT_EQ(FindEntry(*p, 1)->gen, 1u);
}

TEST(ReadXrefChainTest, CrossReferenceStreamValuesAreChecked) {
  const std::string rows = XrefRow(1, 100, 0);
  const char* bad[] = {
      "/Size 1 /W [1 9 2]",  // a field wider than 8 bytes
      "/Size 1 /W [0 0 0]",
      "/Size 8388609",
      "/Size -1",
      "/Size 1 /Index [0]",
      "/Size 1 /Index [8388607 2]",
      "/Size 1 /Index [0 8388608 0 1]",
      "/Size 1 /Index [-1 1]",
  };
  for (const char* entries : bad) {
    // /W given later in the dictionary text wins over the builder's.
    EXPECT_FALSE(Chain(XrefStreamPdf(rows, entries))) << entries;
  }
  auto unsupported = Chain(XrefStreamPdf(rows, "/Size 1", "/Filter /InventedDecode"));
  ASSERT_FALSE(unsupported);
  EXPECT_NE(unsupported.error().text().find("unsupported filter /InventedDecode"),
            std::string::npos);
}

// A free row normally hides older sections, but in a hybrid file it gives way to the stream named
// by the same section's /XRefStm. Object 2 is in use in the table and compressed in the stream;
// object 3 is free in the table.
TEST(ReadXrefChainTest, HybridTableYieldsFreeSlotsToTheStream) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog>>").Obj(2, "(direct)");
  const size_t stm = b.size();
  // The stream says: 2 in object stream 7, 3 in object stream 7.
  b.Obj(6, StreamBody("/Type /XRef /W [1 4 2] /Size 4 /Index [2 2] /Filter /FlateDecode",
                      Deflate(XrefRow(2, 7, 0) + XrefRow(2, 7, 1))));
  auto line = [](size_t offset) {
    char buf[32];
    // A classic row is exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a
    // space and the newline.
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", offset);
    return std::string(buf);
  };
  const size_t at = b.size();
  b.Raw("xref\n0 4\n0000000000 65535 f \n" + line(b.Offset(1)) + line(b.Offset(2)) +
        "0000000000 65535 f \ntrailer<</Size 4 /Root 1 0 R /XRefStm " + std::to_string(stm) +
        ">>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
  auto x = Chain(b.bytes());
  ASSERT_TRUE(x) << x.error().text();
  EXPECT_EQ(FindEntry(*x, 2)->type, EntryType::InUse);  // the table's in-use entry stands
  EXPECT_EQ(FindEntry(*x, 3)->type, EntryType::Compressed);
  EXPECT_EQ(x->xref_stream_offsets, std::vector<uint64_t>{stm});
}

TEST(OffsetsHoldTest, WrongOffsetOrMissingContainer) {
  PdfBuilder b;
  b.Obj(1, "1").Obj(2, "2");
  auto x = Chain(b.ClassicXref("/Size 3"));
  ASSERT_TRUE(x);
  EXPECT_TRUE(OffsetsHold(b.bytes(), *x));
  // Each case alters one thing in a fresh copy of data that holds. Entries 0 to 2 are all present,
  // so here the vector position equals the object number.
  XrefData moved = *x;
  moved.entries[2].offset = b.Offset(1);  // points at "1 0 obj"
  EXPECT_FALSE(OffsetsHold(b.bytes(), moved));
  XrefData regen = *x;
  regen.entries[1].gen = 1;
  EXPECT_FALSE(OffsetsHold(b.bytes(), regen));
  XrefData orphan = *x;
  // For a compressed entry, offset 9 is the container's number, and no object 9 exists.
  orphan.entries.push_back(XrefEntry{.num = 3, .type = EntryType::Compressed, .offset = 9});
  EXPECT_FALSE(OffsetsHold(b.bytes(), orphan));
}

TEST(ScanForObjectsTest, LastDefinitionWinsAndStreamsAreSkipped) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog /Pages 2 0 R>>");
  // The data holds something that looks like an object header.
  b.Obj(4, StreamBody("", "x\n9 0 obj (fake) endobj\n"));
  b.Obj(2, "(first)").Obj(2, "(second)");
  b.Raw("trailer<</Root 1 0 R /Size 3>>\ntrailer<</Info 2 0 R>>\n");
  // Dereferenced unchecked, as the scan fails only when interrupted. Both trailers count: /Root
  // comes from the first, /Info from the second.
  XrefData x = *ScanForObjects(b.bytes());
  EXPECT_TRUE(x.rebuilt);
  EXPECT_EQ(FindEntry(x, 2)->offset, b.Offset(2));
  EXPECT_EQ(FindEntry(x, 9), nullptr);
  EXPECT_EQ(x.trailer.Get("Root").AsRef(), (Ref{1, 0}));
  EXPECT_EQ(x.trailer.Get("Info").AsRef(), (Ref{2, 0}));
}

// Searching on for the next correct "endstream" would end inside object 3 and swallow object 2 on
// the way.
TEST(ScanForObjectsTest, MisspeltEndstreamHidesNoObjects) {
  XrefData x = *ScanForObjects(
      "%PDF-1.4\n1 0 obj<</Length 5>>stream\nhello\nendstreXm\nendobj\n"
      "2 0 obj (two) endobj\n3 0 obj<</Length 3>>stream\nabc\nendstream\nendobj\n");
  EXPECT_NE(FindEntry(x, 1), nullptr);
  EXPECT_NE(FindEntry(x, 2), nullptr);
  EXPECT_NE(FindEntry(x, 3), nullptr);
}

TEST(ScanForObjectsTest, FindsContainersAndCrossReferenceStreams) {
  PdfBuilder b;
  b.Obj(3, StreamBody("/Type /ObjStm /N 0 /First 0", ""));
  // The stream has no rows, so its dictionary alone supplies /Root, which is kept although the
  // file has no object 9.
  b.Obj(4, StreamBody("/Type /XRef /W [1 1 1] /Size 1 /Root 9 0 R", ""));
  XrefData x = *ScanForObjects(b.bytes());
  EXPECT_EQ(x.object_stream_offsets, std::vector<uint64_t>{b.Offset(3)});
  EXPECT_EQ(x.xref_stream_offsets, std::vector<uint64_t>{b.Offset(4)});
  EXPECT_EQ(x.trailer.Get("Root").AsRef(), (Ref{9, 0}));
}

TEST(ScanForObjectsTest, HostileInputStaysLinear) {
  // Every candidate opens a string that never closes and a stream that
  // never ends; a scan that parsed each to the end of the file would take
  // hours here.
  std::string pdf = "%PDF-1.4\n";
  // Makes 60000 candidates in about 870 KB. Time is not asserted; a quadratic scan would show as a
  // test that does not finish.
  for (int i = 0; i < 30000; ++i) pdf += "1 0 obj (\n2 0 obj <<>>stream\n";
  XrefData x = *ScanForObjects(pdf);
  ASSERT_NE(FindEntry(x, 1), nullptr);
  EXPECT_NE(FindEntry(x, 2), nullptr);
}

// 8388607 is the highest number accepted. The one above it is dropped without failing the scan or
// hiding the object that follows.
TEST(ScanForObjectsTest, NumbersBeyondTheLimitAreIgnored) {
  XrefData x = *ScanForObjects("%PDF-1.4\n8388608 0 obj 1 endobj\n8388607 0 obj 2 endobj\n");
  EXPECT_EQ(FindEntry(x, 8388608), nullptr);
  EXPECT_NE(FindEntry(x, 8388607), nullptr);
}

}  // namespace
}  // namespace brisven::pdfcore
