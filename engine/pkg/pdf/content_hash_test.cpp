/*
 * Checks the exact bytes hashObject sends to a sink, since any change in them would change a hash
 * taken over them. Ordinary values, streams and compressed objects are compared in the canonical
 * form, object streams and cross-reference streams in an indented diagnostic form. Parse builds an
 * object from PDF text and Canonical collects its output through a StringSink. The last tests use
 * FailingSink to check that errWriter and hashObject stop once a write has failed.
 */
#include "engine/pkg/pdf/content_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/pdfcore/syntax/parser.h"

namespace brisven::pdf {
namespace {

using namespace std::string_literals;
using pdfcore::Dict;
using pdfcore::Object;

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
    ++calls;
    // With a budget of 5, "abc" fits and leaves 2. "defg" then stores "de" and returns 2 with the
    // error. From there the budget is 0 and every non-empty write fails with 0 bytes taken.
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

// Uses EXPECT because gtest's ASSERT macros work only in functions returning void. After a parse
// failure it returns a default Object, so the caller's table carries on with the next row.
Object Parse(std::string_view text) {
  auto v = pdfcore::syntax::ParseDirect(text, 0);
  EXPECT_TRUE(v) << text << ": " << v.error().text();
  return v ? std::move(*v) : Object();
}

std::string Canonical(const Object& v) {
  StringSink sink;
  EXPECT_TRUE(hashObject(sink, v));
  return sink.out;
}

TEST(CanonicalFormTest, ValuesAsTheReaderHoldsThem) {
  // Every array element and dictionary entry is followed by a space, hence "[1 <nil> 2 ]" but a
  // bare "[]". Dictionary keys come out sorted, a null entry is dropped and the later of two equal
  // keys wins, while a null inside an array stays as <nil>. Names are unescaped once by the
  // parser: "/A#2341" becomes "A#41" and is written that way, not unescaped again. An integer too
  // large for 64 bits comes out as 0.
  struct Case {
    std::string_view pdf;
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

TEST(CanonicalFormTest, StreamIsDictionaryThenStoredBytes) {
  Dict d;
  d.Set("Length", Object::Integer(3));
  d.Set("Filter", Object::Name("FlateDecode"));
  // The explicit length 3 keeps the NUL byte inside the data, and the s suffix does the same for
  // the expected text. Without them both would end at the NUL.
  Object s = Object::Stream(std::move(d), pdfcore::SharedBytes::Own(std::string("x\0y", 3)));
  EXPECT_EQ(Canonical(s), "<</Filter /FlateDecode /Length 3 >>streamx\0yendstream"s);
}

// The text passes through untouched: /B stays before /A and the trailing whitespace is kept,
// unlike a parsed dictionary.
TEST(CanonicalFormTest, CompressedObjectIsItsRawText) {
  Object c = Object::Compressed(pdfcore::SharedBytes::Own("<</B 1/A 2>>\n "));
  EXPECT_EQ(Canonical(c), "<</B 1/A 2>>\n ");
}

// The data "ignored" must not appear in the output: for this kind of object only the dictionary is
// written. Names lose their slash here.
TEST(DiagnosticFormTest, ObjectStreamContainer) {
  Object dict = Parse("<< /Type /ObjStm /N 3 /First 18 /Filter /FlateDecode /Length 140 >>");
  Object c = Object::ObjectStream(*dict.AsDict(), pdfcore::SharedBytes::Own("ignored"));
  EXPECT_EQ(Canonical(c),
            "<<\n"
            "\t<Filter, FlateDecode>\n"
            "\t<First, 18>\n"
            "\t<Length, 140>\n"
            "\t<N, 3>\n"
            "\t<Type, ObjStm>\n"
            ">>");
}

// Scalars in an array share a line, while a nested dictionary starts a new line one tab deeper.
// Reals get two decimals, so 0.125, an exact tie, rounds to the even 0.12, and -0.0 keeps its
// sign. Names are unescaped a second time: /A#2341 is held as "A#41" and printed as "AA", while
// "A#zz" stays because zz is not hexadecimal. The /None entry is dropped.
TEST(DiagnosticFormTest, CrossReferenceStreamWithNesting) {
  Object dict = Parse(
      "<< /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R /Info 5 0 R /ID [<AB> <cd>]"
      " /DecodeParms << /Columns 4 /Predictor 12 >> /Scale 0.125 /Neg -0.0"
      " /Mixed [<< /A 1 >> 5 [6 << /B (x) >>] << /C true >>] /Empty [] /None null"
      " /Esc /A#2341 /Bad /A#23zz >>");
  Object x = Object::XRefStream(*dict.AsDict(), pdfcore::SharedBytes::Own(""));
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

// The diagnostic form spells an absent element "null", where the canonical form writes "<nil>".
TEST(DiagnosticFormTest, AbsentArrayElementIsNull) {
  Object dict = Parse("<< /A [1 null 2.5] >>");
  Object x = Object::XRefStream(*dict.AsDict(), pdfcore::SharedBytes::Own(""));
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
  // The third write returns the remembered error with 0 bytes. The call count of 2 below proves
  // that it never reached the sink.
  auto [n3, e3] = w.Write("h");
  EXPECT_EQ(n3, 0u);
  ASSERT_TRUE(e3);
  EXPECT_EQ(e3->text(), "disk full");
  EXPECT_EQ(sink.calls, 2);
  EXPECT_EQ(sink.out, "abcde");
}

TEST(ErrWriterTest, HashObjectStopsDescendingAfterAFailedWrite) {
  // A long array: once the sink fails, the walk must not keep calling it.
  std::string text = "[";
  for (int i = 0; i < 1000; ++i) text += "<< /A [1 2 3] >> ";
  text += "]";
  FailingSink sink(10);
  auto st = hashObject(sink, Parse(text));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "disk full");
  EXPECT_EQ(sink.out, "[<</A [1 2");
  // The ten bytes in the budget allow at most ten successful non-empty writes, and one more fails,
  // which makes 11. A walk that kept writing through the 1000 elements would go far beyond that.
  EXPECT_LT(sink.calls, 12);
}

}  // namespace
}  // namespace brisven::pdf
