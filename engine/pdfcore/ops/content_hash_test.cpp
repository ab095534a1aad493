/*
 * Checks the exact text behind the object-level hashes, so a failure shows readable text where two
 * digests would merely differ. The first tests pass single values to hashObject through Canonical
 * and pin two layouts: the canonical one, and an indented one for object streams and
 * cross-reference streams. The later tests build small PDF files in memory, run both document
 * writers over them through DigestInputs, and compare the texts with literals or with those of
 * another file. Functions that take a path get the same bytes from a scratch directory, and their
 * digest is compared with that of the expected text. FailingSink shows where a write error stops
 * the walk and how it is reported.
 */
#include "engine/pdfcore/ops/content_hash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/base/text.h"
#include "engine/pdfcore/syntax/parser.h"
#include "engine/pdfcore/testing/command.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/testing/scratch_dir.h"
#include "engine/pdfcore/validate/validate.h"

namespace brisven::pdfcore {
namespace {

using namespace std::string_literals;
using testing::BuildNumberedPdf;
using testing::ScratchDir;
using testing::StreamBody;

// Accepts every write in full, so what it collects is the digest input itself and no test that
// uses it can meet a write error.
class StringSink : public ByteSink {
 public:
  std::pair<size_t, std::optional<base::Error>> Write(std::string_view p) override {
    out.append(p);
    return {p.size(), std::nullopt};
  }
  std::string out;
};

// Takes `budget` bytes, then fails every write after a partial one.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(size_t budget) : budget_(budget) {}
  std::pair<size_t, std::optional<base::Error>> Write(std::string_view p) override {
    // Refused writes count too, which lets a test see whether a caller came back after a failure.
    ++calls;
    // With a budget of 5, "abc" is taken whole and leaves 2; "defg" then gives up "de", reports 2
    // and fails. An empty write succeeds even at budget 0, because nothing was left untaken.
    const size_t n = std::min(p.size(), budget_);
    out.append(p.substr(0, n));
    budget_ -= n;
    if (n < p.size()) return {n, base::Error("disk full")};
    return {n, std::nullopt};
  }
  std::string out;
  int calls = 0;

 private:
  size_t budget_;
};

// A parse failure is recorded without ending the test, and a default Object takes the value's
// place, so a table of cases runs on to its end. The error text is read only in the failing branch
// of the macro, where there is an error to read.
Object Parse(std::string_view text) {
  auto v = syntax::ParseDirect(text, 0);
  EXPECT_TRUE(v) << text << ": " << v.error().text();
  return v ? std::move(*v) : Object();
}

std::string Canonical(const Object& v) {
  StringSink sink;
  EXPECT_TRUE(hashObject(sink, v));
  return sink.out;
}

// Integers and reals stay apart: 612 gives 612 while 612.0 gives 612.000000, so a change of type
// moves the hash. An array puts a space after each element, as in [1 0 R ], and an empty one has
// none. A null keeps its place in an array, where position counts, but in a dictionary its key is
// dropped with it. Of two equal keys the later value stands.
TEST(CanonicalFormTest, ValuesAsTheReaderHoldsThem) {
  struct Case {
    std::string_view pdf;
    // A real is rounded to six decimals, an exact tie going to the even digit: 0.0234375 is
    // 23437.5 millionths and becomes 0.023438. The integer of twenty nines does not fit 64 bits
    // and is held as 0. In /A#2341 the escape #23 is decoded once to #, and the #41 this forms is
    // left alone. A missing last hex digit counts as 0, so the digits 1f 2 read as 1F20.
    std::string_view canonical;
  } cases[] = {
      {"0", "0"},
      {"-17", "-17"},
      {"+42", "42"},
      {"007", "7"},
      {"-0", "0"},  // an integer token: no sign survives
      {"99999999999999999999", "0"},
      {"612", "612"},
      {"612.0", "612.000000"},
      {"-0.0", "-0.000000"},
      {".5", "0.500000"},
      {"0,25", "0.250000"},
      {"1.0000005", "1.000001"},
      // 0.0078125 is exact in binary and a tie at six decimals: to even.
      {"0.0078125", "0.007812"},
      {"0.0234375", "0.023438"},
      {"0-5", "-5"},
      {"4.-5", "4.500000"},
      {"123456789012.5", "123456789012.500000"},
      {"true", "true"},
      {"FALSE", "false"},
      {"null", "<nil>"},
      {"/Type", "/Type"},
      {"/A#20B", "/A B"},
      {"/A#2341", "/A#41"},
      {"(a\\)b)", "(a\\)b)"},
      {"(x (nested) y)", "(x (nested) y)"},
      {"(line\r\nbreak)", "(line\r\nbreak)"},
      {"<1f 2>", "<1F20>"},
      {"<1 F2>", "<1F20>"},
      {"<>", "<>"},
      {"<1g>", "<nil>"},
      {"[]", "[]"},
      {"[1 null 2]", "[1 <nil> 2 ]"},
      {"[[1] [ ] (s)]", "[[1 ] [] (s) ]"},
      {"<<>>", "<<>>"},
      {"<< /B 1 /A 2 >>", "<</A 2 /B 1 >>"},
      {"<< /A null /B 1 >>", "<</B 1 >>"},
      {"<< /A 1 /A 2 >>", "<</A 2 >>"},
      {"<< /Typed 1 /Type 2 /Length1 3 /Length 4 >>", "<</Length 4 /Length1 3 /Type 2 /Typed 1 >>"},
      // Byte order is unsigned: a key with a high byte sorts after ASCII.
      {"<< /#E9 1 /z 2 >>", "<</z 2 /\xE9 1 >>"},
      {"<< /K << /Y [1 0 R] /X 0.5 >> >>", "<</K <</X 0.500000 /Y [1 0 R ] >> >>"},
      {"12 0 R", "12 0 R"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Canonical(Parse(c.pdf)), c.canonical) << c.pdf;
  }
}

// The keys are set as Length, Filter and come out sorted. The bytes are written as stored: they
// are not valid Flate data, and nothing tries to decode them.
TEST(CanonicalFormTest, StreamIsDictionaryThenStoredBytes) {
  Dict d;
  d.Set("Length", Object::Integer(3));
  d.Set("Filter", Object::Name("FlateDecode"));
  // The explicit length keeps the zero byte in the middle; a plain C string would end after x. The
  // s suffix on the expected text is there for the same reason.
  Object s = Object::Stream(std::move(d), SharedBytes::Own(std::string("x\0y", 3)));
  EXPECT_EQ(Canonical(s), "<</Filter /FlateDecode /Length 3 >>streamx\0yendstream"s);
}

// Text still held unparsed goes to the sink untouched, with its missing spaces, unsorted keys and
// trailing white space. For such an object a change of layout does change the output.
TEST(CanonicalFormTest, CompressedObjectIsItsRawText) {
  Object c = Object::Compressed(SharedBytes::Own("<</B 1/A 2>>\n "));
  EXPECT_EQ(Canonical(c), "<</B 1/A 2>>\n ");
}

TEST(DiagnosticFormTest, ObjectStreamContainer) {
  Object dict = Parse("<< /Type /ObjStm /N 3 /First 18 /Filter /FlateDecode /Length 140 >>");
  // The stream bytes must not show up in the result: an object stream is described by its
  // dictionary alone. Names lose their slash in this layout, but the keys are still sorted.
  Object c = Object::ObjectStream(*dict.AsDict(), SharedBytes::Own("ignored"));
  EXPECT_EQ(Canonical(c),
            "<<\n"
            "\t<Filter, FlateDecode>\n"
            "\t<First, 18>\n"
            "\t<Length, 140>\n"
            "\t<N, 3>\n"
            "\t<Type, ObjStm>\n"
            ">>");
}

// Reals get two decimals here, again with ties to even, so 0.125 prints as 0.12. Names are decoded
// a second time on output: A#2341 is held as A#41 and prints as AA, while the held A#zz has no
// valid escape and prints unchanged. A dictionary inside an array starts its own line one level
// deeper, whereas scalars share a line. The null entry is dropped.
TEST(DiagnosticFormTest, CrossReferenceStreamWithNesting) {
  Object dict = Parse(
      "<< /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R /Info 5 0 R /ID [<AB> <cd>]"
      " /DecodeParms << /Columns 4 /Predictor 12 >> /Scale 0.125 /Neg -0.0"
      " /Mixed [<< /A 1 >> 5 [6 << /B (x) >>] << /C true >>] /Empty [] /None null"
      " /Esc /A#2341 /Bad /A#23zz >>");
  Object x = Object::XRefStream(*dict.AsDict(), SharedBytes::Own(""));
  EXPECT_EQ(Canonical(x),
            "<<\n"
            "\t<Bad, A#zz>\n"
            "\t<DecodeParms, <<\n"
            "\t\t<Columns, 4>\n"
            "\t\t<Predictor, 12>\n"
            "\t>>>\n"
            "\t<Empty, []>\n"
            "\t<Esc, AA>\n"
            "\t<ID, [<AB> <CD>]>\n"
            "\t<Info, (5 0 R)>\n"
            "\t<Mixed, [\n"
            "\t\t<<\n"
            "\t\t\t<A, 1>\n"
            "\t\t>>\n"
            "\t\t5 [6\n"
            "\t\t\t<<\n"
            "\t\t\t\t<B, (x)>\n"
            "\t\t\t>>\n"
            "\t\t\t]\n"
            "\t\t<<\n"
            "\t\t\t<C, true>\n"
            "\t\t>>\n"
            "\t\t]>\n"
            "\t<Neg, -0.00>\n"
            "\t<Root, (1 0 R)>\n"
            "\t<Scale, 0.12>\n"
            "\t<Size, 6>\n"
            "\t<Type, XRef>\n"
            "\t<W, [1 2 1]>\n"
            ">>");
}

// The indented layout spells a null array element as the word null, unlike the canonical form, and
// it too keeps the element's place.
TEST(DiagnosticFormTest, AbsentArrayElementIsNull) {
  Object dict = Parse("<< /A [1 null 2.5] >>");
  Object x = Object::XRefStream(*dict.AsDict(), SharedBytes::Own(""));
  EXPECT_EQ(Canonical(x), "<<\n\t<A, [1 null 2.50]>\n>>");
}

TEST(ErrWriterTest, RemembersFirstFailureAndStopsWriting) {
  FailingSink sink(5);
  errWriter w(sink);
  auto [n1, e1] = w.Write("abc");
  EXPECT_EQ(n1, 3u);
  EXPECT_FALSE(e1);
  auto [n2, e2] = w.Write("defg");
  EXPECT_EQ(n2, 2u);
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->text(), "disk full");
  auto [n3, e3] = w.Write("h");
  EXPECT_EQ(n3, 0u);
  ASSERT_TRUE(e3);
  EXPECT_EQ(e3->text(), "disk full");
  // The third write was answered from the remembered error without reaching the sink, so the count
  // stays at the two real attempts.
  EXPECT_EQ(sink.calls, 2);
  EXPECT_EQ(sink.out, "abcde");
}

TEST(ErrWriterTest, HashObjectStopsDescendingAfterAFailedWrite) {
  // A long array: once the sink fails, the walk must not keep calling it.
  std::string text = "[";
  // A thousand elements make the text far longer than the budget, so a walk that went on writing
  // would show clearly in the call count.
  for (int i = 0; i < 1000; ++i) text += "<< /A [1 2 3] >> ";
  text += "]";
  FailingSink sink(10);
  auto st = hashObject(sink, Parse(text));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "disk full");
  EXPECT_EQ(sink.out, "[<</A [1 2");
  // Ten bytes allow at most ten non-empty writes that succeed, and the refused one makes eleven,
  // however finely the text is cut up.
  EXPECT_LT(sink.calls, 12);
}

// ---------------------------------------------------------------------------
// Whole documents.

using Objects = std::vector<std::pair<uint32_t, std::string>>;

// The document of the worked example: catalog, page tree, page, content
// stream, information dictionary.
Objects Example() {
  // Objects stand in number order without gaps, so object n is at index n - 1. Tests rely on this
  // when they replace the page through objs[2] or the information dictionary through objs[4]; an
  // entry inserted earlier would shift them.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
      {4, StreamBody("", "0 g")},
      {5, "<< /Producer (test) /Title (Example) >>"},
  };
}
// The Info entry is what marks object 5 for exclusion. Without it the dictionary is hashed like
// any other object.
constexpr const char* kExampleTrailer = "/Root 1 0 R /Info 5 0 R";

std::string Sha256Hex(std::string_view data) { return base::HexLower(base::Sha256Digest(data)); }

// Holds the text before hashing, together with the count that writeContentStreams returns. A zero
// count is the case in which HashPDFContentStreams turns to the whole file.
struct Inputs {
  std::string objects_only;
  std::string content_streams;
  size_t streams = 0;
};

// Both writers run over one open document, objects first, so the second also has to cope with
// whatever the first has already caused to be parsed.
Inputs DigestInputs(const std::string& pdf) {
  Inputs in;
  auto doc = OpenDocumentBytes(pdf);
  EXPECT_TRUE(doc) << doc.error().text();
  // Returning empty texts makes later comparisons meaningless, since two failed opens would look
  // equal. The failure recorded just above is what fails the test then.
  if (!doc) return in;
  StringSink objects, streams;
  EXPECT_TRUE(writeObjectsOnly(**doc, objects));
  auto n = writeContentStreams(**doc, streams);
  EXPECT_TRUE(n);
  in.objects_only = objects.out;
  in.content_streams = streams.out;
  in.streams = n ? *n : 0;
  return in;
}

TEST(ContentHashTest, WorkedExample) {
  const std::string pdf = BuildNumberedPdf(Example(), kExampleTrailer);
  // Each record is the object number, a colon, the canonical form and a newline. There is no line
  // for object 5, because the trailer names it as the information dictionary.
  const std::string lines =
      "1:<</Pages 2 0 R /Type /Catalog >>\n"
      "2:<</Count 1 /Kids [3 0 R ] /Type /Pages >>\n"
      "3:<</Contents 4 0 R /MediaBox [0 0 612 792 ] /Parent 2 0 R /Type /Page >>\n"
      "4:<</Length 3 >>stream0 gendstream\n";
  Inputs in = DigestInputs(pdf);
  EXPECT_EQ(in.objects_only, lines);
  EXPECT_EQ(in.content_streams, "stream:4:0 g\n");
  EXPECT_EQ(in.streams, 1u);

  ScratchDir dir;
  const std::string path = dir.Write("example.pdf", pdf);
  // The fallback word can never equal a digest of 64 hexadecimal digits, so an error result fails
  // the comparison and its missing value is not touched.
  EXPECT_EQ(HashPDFObjectsExcludingMetadata(path).value_or("error"), Sha256Hex(lines));
  EXPECT_EQ(HashPDFContentStreams(path).value_or("error"), Sha256Hex("stream:4:0 g\n"));
  EXPECT_EQ(HashPDFContent(path).value_or("error"), Sha256Hex(pdf));
}

// Each variant of the example against the example itself: which hashes
// must stay and which must move.
TEST(ContentHashTest, VariantsOfTheExample) {
  const Inputs base = DigestInputs(BuildNumberedPdf(Example(), kExampleTrailer));
  const std::string xmp = StreamBody("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
  struct Case {
    const char* name;
    Objects objects;
    std::string trailer;
    // The two flags can differ: writing 612 as 612.0 turns a page value into 612.000000 and moves
    // the object text, but touches no stream byte. Changing 0 g to 1 g moves both, because the
    // object text carries stream bytes as well.
    bool same_objects;
    bool same_streams;
  } cases[] = {
      {"keys in another order",
       {{1, "<< /Pages 2 0 R /Type /Catalog >>"},
        {2, "<</Count 1/Type/Pages/Kids[3 0 R]>>"},
        {3, "<< /MediaBox [ 0 0 612 792 ] /Contents 4 0 R /Type /Page /Parent 2 0 R >>"},
        {4, StreamBody("", "0 g")},
        {5, "<< /Title (Example) /Producer (test) >>"}},
       kExampleTrailer,
       true,
       true},
      {"information dictionary changed",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, StreamBody("", "0 g")},
        {5, "<< /Producer (other) /Author (Someone) >>"}},
       kExampleTrailer,
       true,
       true},
      {"one content byte changed",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, StreamBody("", "1 g")},
        {5, "<< /Producer (test) /Title (Example) >>"}},
       kExampleTrailer,
       false,
       false},
      {"612 written as 612.0",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.0 792] /Contents 4 0 R >>"},
        {4, StreamBody("", "0 g")},
        {5, "<< /Producer (test) /Title (Example) >>"}},
       kExampleTrailer,
       false,
       true},
      {"a metadata stream nothing refers to",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, StreamBody("", "0 g")},
        {5, "<< /Producer (test) /Title (Example) >>"},
        {6, xmp}},
       kExampleTrailer,
       true,
       true},
      {"a free entry in the middle",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, StreamBody("", "0 g")},
        {5, "<< /Producer (test) /Title (Example) >>"},
        {7, "<< /Type /Metadata >>"}},
       kExampleTrailer,
       true,
       true},
  };
  for (const auto& c : cases) {
    const Inputs in = DigestInputs(BuildNumberedPdf(c.objects, c.trailer));
    // Comparing equality with the expected flag lets one loop check both directions; a hash that
    // wrongly stays the same fails just as one that wrongly moves.
    EXPECT_EQ(in.objects_only == base.objects_only, c.same_objects) << c.name << "\n"
                                                                    << in.objects_only;
    EXPECT_EQ(in.content_streams == base.content_streams, c.same_streams) << c.name;
  }
}

TEST(ContentHashTest, MetadataIsLeftOutOfBothObjectHashes) {
  const std::string xmp = StreamBody("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
  Objects with = Example();
  with[0].second = "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>";
  with.push_back({6, xmp});
  Objects changed = with;
  changed[5].second = StreamBody("/Type /Metadata /Subtype /XML", "<x:xmpmeta>changed</x:xmpmeta>");
  // The two files are compared with each other and not with the plain example, because their
  // catalog has gained a Metadata key. Only the metadata packet, and with it its length, differs
  // between them.
  const Inputs a = DigestInputs(BuildNumberedPdf(with, kExampleTrailer));
  const Inputs b = DigestInputs(BuildNumberedPdf(changed, kExampleTrailer));
  EXPECT_EQ(a.objects_only, b.objects_only);
  EXPECT_EQ(a.content_streams, "stream:4:0 g\n");
  EXPECT_EQ(b.content_streams, "stream:4:0 g\n");
  // The colon matters: a record for object 6 would start with 6:, whereas a reference to it reads
  // 6 0 R and does not match.
  EXPECT_EQ(a.objects_only.find("6:"), std::string::npos);
}

TEST(ContentHashTest, HeldFormsInsideADocument) {
  Objects objs = Example();
  objs[2].second =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /A -0.0 /B -0 /C [1 null 2] /D null /E /A#20B /F (a\\)b) /G <1f 2> /H <1 F2> >>";
  const Inputs in = DigestInputs(BuildNumberedPdf(objs, kExampleTrailer));
  // The values follow the same rules as when parsed alone: -0.0 keeps its sign, -0 loses it, and
  // the null under D leaves no key. C comes before Contents because a shorter key sorts ahead of
  // one it begins.
  EXPECT_NE(in.objects_only.find("3:<</A -0.000000 /B 0 /C [1 <nil> 2 ] /Contents 4 0 R "
                                 "/E /A B /F (a\\)b) /G <1F20> /H <1F20> /MediaBox "),
            std::string::npos)
      << in.objects_only;
}

// An object written as null and one with an empty body both keep their line, so adding or removing
// such an object changes the hash. Their numbers lie above the others, which is why the new lines
// can simply be appended to the base text.
TEST(ContentHashTest, InUseObjectWithoutValueIsNil) {
  const Inputs base = DigestInputs(BuildNumberedPdf(Example(), kExampleTrailer));
  Objects objs = Example();
  objs.push_back({6, "null"});
  objs.push_back({7, ""});
  EXPECT_EQ(DigestInputs(BuildNumberedPdf(objs, kExampleTrailer)).objects_only,
            base.objects_only + "6:<nil>\n7:<nil>\n");
}

TEST(ContentHashTest, InformationDictionaryThatFailsValidationIsHashed) {
  // A standard text entry that is not a string: lenient validation drops
  // the trailer's /Info, so nothing is excluded by number any more.
  Objects objs = Example();
  objs[4].second = "<< /Title 42 >>";
  const Inputs in = DigestInputs(BuildNumberedPdf(objs, kExampleTrailer));
  // The leading newline ties the 5 to the start of a record, so the last digit of a longer number
  // cannot match.
  EXPECT_NE(in.objects_only.find("\n5:<</Title 42 >>\n"), std::string::npos) << in.objects_only;
}

TEST(ContentHashTest, OnlyXmpMeansContentStreamsIsTheFileDigest) {
  const std::string pdf =
      BuildNumberedPdf({{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
                        {4, StreamBody("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>")}},
                       "/Root 1 0 R");
  ScratchDir dir;
  const std::string path = dir.Write("xmp.pdf", pdf);
  EXPECT_EQ(DigestInputs(pdf).streams, 0u);
  EXPECT_EQ(HashPDFContentStreams(path).value_or("error"), Sha256Hex(pdf));
  // The two fallbacks differ on purpose: if both calls failed, equal ones would make the test
  // pass.
  EXPECT_EQ(HashPDFContentStreams(path).value_or("error"), HashPDFContent(path).value_or("x"));
}

TEST(ContentHashTest, AFailedWriteNamesAnObjectWhoseTextItCarried) {
  // Enough objects for the text to reach the sink in several writes; the
  // sink takes 20000 bytes and refuses the rest.
  Objects objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                  {2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
  // Each record comes to roughly 175 bytes, so these 600 objects give over 100000 bytes, about
  // five times what the sink takes.
  for (int n = 3; n < 603; ++n) {
    objs.push_back(
        {n, "<< /Filler (" + std::string(150, 'a') + ") /N " + std::to_string(n) + " >>"});
  }
  auto doc = OpenDocumentBytes(BuildNumberedPdf(objs, "/Root 1 0 R"));
  ASSERT_TRUE(doc) << doc.error().text();
  StringSink whole;
  // A complete run comes first and serves as the reference for finding where the refused byte lies
  // and which record it belongs to.
  ASSERT_TRUE(writeObjectsOnly(**doc, whole));
  FailingSink sink(20000);
  auto st = writeObjectsOnly(**doc, sink);
  ASSERT_FALSE(st);
  const std::string text = st.error().text();
  const std::string prefix = "failed to hash object ";
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  // The suffix ": disk full" is 11 characters and the object number needs at least one digit,
  // hence 12. Checking this first keeps the substr calls below in range.
  ASSERT_GE(text.size(), prefix.size() + 12);
  EXPECT_EQ(text.substr(text.size() - 11), ": disk full");
  const std::string num = text.substr(prefix.size(), text.size() - prefix.size() - 11);
  const size_t line = whole.out.find("\n" + num + ":");
  ASSERT_NE(line, std::string::npos) << text;
  // The named object's text was not all taken: it travelled in the
  // refused write.
  EXPECT_GT(whole.out.find('\n', line + 1), 20000u) << text;
  EXPECT_EQ(sink.out, whole.out.substr(0, 20000));
  // Records are gathered into large writes. One write per record would need more than a hundred
  // calls to reach 20000 bytes.
  EXPECT_LT(sink.calls, 5);
}

TEST(ContentHashTest, Failures) {
  ScratchDir dir;
  const std::string bad = dir.Write("bad.pdf", "%PDF-1.7\nnothing here\n");
  // Both functions have to read the document before hashing it and report a failure there with the
  // same prefix. The file has a PDF header but no object at all.
  for (auto fn : {HashPDFObjectsExcludingMetadata, HashPDFContentStreams}) {
    auto h = fn(bad);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().text().rfind("failed to read PDF context: ", 0), 0u) << h.error().text();
  }
  const std::string missing = dir.path() + "/missing.pdf";
  // This profile hashes plain bytes without reading a document, so its error is about opening the
  // file and carries the path and the system's reason.
  auto h = HashPDFContent(missing);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().text(),
            "failed to open file for hashing: open " + missing + ": no such file or directory");
}

// Objects 1 to 3 and an unreferenced object 7 in an uncompressed object
// stream (5), a plain content stream (4), a cross-reference stream (6)
// that lists itself.
std::string ObjectStreamPdf() {
  testing::PdfBuilder b;
  b.Obj(4, StreamBody("", "0 g"));
  b.Obj(5, testing::ObjectStreamBody({
               {1, "<</Type/Catalog/Pages 2 0 R>>\n"},
               {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>\n"},
               {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>\n"},
               {7, "<</Unused [1 2]>>\n"},
           }));
  // The position is taken before object 6 is written, because its table has to hold its own offset
  // and must be complete before the body can be built.
  const size_t off6 = b.size();
  // Packs one row to match /W [1 2 1]: a type byte, a two-byte field with the high byte first, and
  // a last byte. Offset 300 becomes the bytes 1 and 44. Offsets must stay below 65536, which this
  // small file does.
  auto entry = [](int type, size_t field2, int field3) {
    return std::string{static_cast<char>(type), static_cast<char>(field2 >> 8),
                       static_cast<char>(field2 & 0xFF), static_cast<char>(field3)};
  };
  // Rows follow object numbers from 0 to 7, as there is no /Index. Type 0 is a free entry, type 1
  // gives a byte offset, and type 2 gives the containing object stream and the index within it.
  // Eight rows of four bytes make the Length of 32 that the test expects for object 6.
  std::string table = entry(0, 0, 255);
  table += entry(2, 5, 0) + entry(2, 5, 1) + entry(2, 5, 2);
  table += entry(1, b.Offset(4), 0) + entry(1, b.Offset(5), 0) + entry(1, off6, 0);
  // Object 7 is the fourth member of the stream, so its index is 3; its row comes last because
  // rows go by object number.
  table += entry(2, 5, 3);
  b.Obj(6, StreamBody("/Type /XRef /Size 8 /W [1 2 1] /Root 1 0 R", table));
  return b.StartXref(off6);
}

TEST(ContentHashTest, ObjectStreamsAndCrossReferenceStream) {
  const std::string pdf = ObjectStreamPdf();
  const Inputs in = DigestInputs(pdf);
  // Objects 1 to 3 are reached from the root and come out in canonical form. Nothing refers to
  // object 7, so it appears as raw text; the newline it carries and the one ending the record give
  // the blank line at the end.
  EXPECT_EQ(in.objects_only,
            "1:<</Pages 2 0 R /Type /Catalog >>\n"
            "2:<</Count 1 /Kids [3 0 R ] /Type /Pages >>\n"
            "3:<</Contents 4 0 R /MediaBox [0 0 612 792 ] /Parent 2 0 R /Type /Page >>\n"
            "4:<</Length 3 >>stream0 gendstream\n"
            "5:<<\n\t<First, 20>\n\t<Length, 169>\n\t<N, 4>\n\t<Type, ObjStm>\n>>\n"
            "6:<<\n\t<Length, 32>\n\t<Root, (1 0 R)>\n\t<Size, 8>\n\t<Type, XRef>\n"
            "\t<W, [1 2 1]>\n>>\n"
            "7:<</Unused [1 2]>>\n\n");
  // Containers and the cross-reference stream are not content.
  EXPECT_EQ(in.content_streams, "stream:4:0 g\n");
}

bool HaveQpdf() { return testing::Command("qpdf --version").status == 0; }

// The worked example and one incremental update that replaces the content
// stream, its cross-reference stream under `filter` (written by `encode`).
// A stale copy of the stream follows the one the update lists, where only a
// scan of the file would take it.
std::string ExampleWithUpdate(const std::string& filter, std::string (*encode)(std::string_view)) {
  testing::PdfBuilder b;
  for (const auto& [num, body] : Example()) b.Obj(num, body);
  b.CompleteXref(kExampleTrailer);
  const size_t prev = b.last_xref();
  // Marks the first of the two new copies, the one with 1 g. The table will point here, although
  // the copy with 9 g stands later in the file.
  const size_t off4 = b.size();
  b.Obj(4, StreamBody("", "1 g"));
  b.Obj(4, StreamBody("", "9 g"));
  const size_t off6 = b.size();
  // One row for /W [1 4 1]: type 1, a four-byte offset whose upper two bytes are zero, and
  // generation 0. It holds offsets up to 65535.
  const std::string row{1, 0, 0, static_cast<char>(off4 >> 8), static_cast<char>(off4 & 0xFF), 0};
  // /Index [4 1] makes the table cover object 4 alone; the other objects come from the earlier
  // table through /Prev. Object 6 is listed in neither, so the expected text has no line for it.
  b.Obj(6, StreamBody("/Type /XRef /Size 6 /Index [4 1] /W [1 4 1] /Root 1 0 R /Info 5 0 R /Prev " +
                          std::to_string(prev) + " /Filter " + filter,
                      encode(row)));
  return b.StartXref(off6);
}

// ASCIIHexDecode data ends with a closing angle bracket, which is added here after the digits.
std::string Hex(std::string_view data) { return base::HexLower(data) + ">"; }
// Leaves the row as it is, for a filter name that has no encoding.
std::string Same(std::string_view data) { return std::string(data); }

// The digit in stream 4 tells which copy was read: 0 is the original, 1 the one the update's table
// lists, and 9 the later one found by a scan.
TEST(ContentHashTest, UpdateWithAsciiHexCrossReferenceStreamIsReadFromItsTable) {
  std::string lines =
      "1:<</Pages 2 0 R /Type /Catalog >>\n"
      "2:<</Count 1 /Kids [3 0 R ] /Type /Pages >>\n"
      "3:<</Contents 4 0 R /MediaBox [0 0 612 792 ] /Parent 2 0 R /Type /Page >>\n"
      "4:<</Length 3 >>stream1 gendstream\n";
  const std::string pdf = ExampleWithUpdate("/ASCIIHexDecode", Hex);
  EXPECT_EQ(DigestInputs(pdf).objects_only, lines);
  ScratchDir dir;
  const std::string path = dir.Write("update.pdf", pdf);
  EXPECT_EQ(HashPDFObjectsExcludingMetadata(path).value_or("error"), Sha256Hex(lines));
  // An outside opinion on the hand-built file, taken only where qpdf is installed; the checks
  // above do not depend on it.
  if (HaveQpdf()) {
    EXPECT_EQ(std::system(("qpdf --check " + path + " >/dev/null").c_str()), 0);
  }

  // A filter nobody knows leaves the scan, which takes the stale copy.
  const std::string scanned = DigestInputs(ExampleWithUpdate("/InventedDecode", Same)).objects_only;
  EXPECT_NE(scanned.find("4:<</Length 3 >>stream9 gendstream\n"), std::string::npos);
}

TEST(ContentHashTest, EncryptedInputIsHashedDecrypted) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  Objects objs = Example();
  objs[2].second =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /F (a\\)b\\\\c) /G <1f 2> >>";
  ScratchDir dir;
  const std::string plain = dir.Write("plain.pdf", BuildNumberedPdf(objs, kExampleTrailer));
  struct Cipher {
    const char* bits;
    const char* extra;
  } ciphers[] = {{"40", ""}, {"128", "--use-aes=n"}, {"128", "--use-aes=y"}, {"256", ""}};
  for (const auto& c : ciphers) {
    // The cipher settings are part of the name, so the two 128-bit runs do not overwrite each
    // other.
    const std::string out = dir.path() + "/enc-" + c.bits + c.extra + ".pdf";
    // Object streams, stream compression and decoding are turned off, so encryption is the only
    // change made to the contents and the expected fragments can be sought as plain text.
    const std::string cmd =
        std::string(
            "qpdf --allow-weak-crypto --object-streams=disable --compress-streams=n "
            "--decode-level=none --encrypt '' owner ") +
        c.bits + " " + c.extra + " -- " + plain + " " + out + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto bytes = base::ReadWholeFile(out);
    ASSERT_TRUE(bytes);
    const Inputs in = DigestInputs(*bytes);
    // qpdf writes each encrypted string in hex or as a literal, whichever
    // suits its cipher bytes. A hex string comes back as the lower-case
    // digits of its decrypted bytes, a literal one as its decrypted bytes
    // escaped again; the stream as its plain bytes. The encryption
    // dictionary is held as written.
    const std::string& t = in.objects_only;
    // The hex digits 61 29 62 5c 63 are the bytes of a)b\c, the same value as the escaped literal.
    // They are in lower case here, while a hex string from a file without encryption is written in
    // upper case.
    EXPECT_TRUE(t.find("/F <6129625c63> ") != std::string::npos ||
                t.find("/F (a\\)b\\\\c) ") != std::string::npos)
        << c.bits << c.extra << "\n"
        << t;
    EXPECT_TRUE(t.find("/G <1f20> ") != std::string::npos ||
                t.find("/G (\x1f ) ") != std::string::npos)
        << c.bits << c.extra << "\n"
        << t;
    // The search starts at the colon because qpdf may renumber the objects. The length must be 3,
    // that of the plain bytes: with AES the stored data is longer, by an initialisation vector and
    // padding.
    EXPECT_NE(in.objects_only.find(":<</Length 3 >>stream0 gendstream\n"), std::string::npos)
        << c.bits << c.extra;
    // The encryption dictionary is an object in the file and is hashed with the others, so the
    // object hash of an encrypted copy differs from that of its source.
    EXPECT_NE(in.objects_only.find("/Filter /Standard "), std::string::npos) << c.bits << c.extra;
    // Start and end are checked apart, leaving out the object number between them, which may have
    // changed.
    EXPECT_EQ(in.content_streams.substr(0, 7), "stream:");
    EXPECT_EQ(in.content_streams.substr(in.content_streams.size() - 5), ":0 g\n");
  }
}

}  // namespace
}  // namespace brisven::pdfcore
