/*
 * Opens PDF bytes with Document and checks what it then holds: table entries, lookups, streams,
 * decrypted values and errors. The input is either a fixture read by path or a file assembled by
 * PdfBuilder, which remembers where each object starts so that a test can write its own
 * cross-reference rows. Those rows carry no object numbers, so their order has to follow /Index,
 * or count up from 0 without it. Entries change state when Get dereferences them, so the order of
 * lookups inside a test is often part of what it checks.
 */
#include "engine/pdfcore/file/document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/base/text.h"
#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/testing/scratch_dir.h"

namespace brisven::pdfcore {
namespace {

using testing::Deflate;
using testing::ObjectStreamBody;
using testing::PdfBuilder;
using testing::StreamBody;
using testing::XrefRow;

std::string Fixture(const std::string& name) {
  return std::string(BRISVEN_PDFCORE_TESTDATA) + "/" + name;
}

// A failed read is recorded here without ending the test and gives a null pointer, so a caller
// that goes on to use the document asserts on it first. The error text is only formed when the
// check fails.
std::unique_ptr<Document> ReadOk(std::string bytes) {
  auto doc = Document::ReadBytes(std::move(bytes));
  EXPECT_TRUE(doc) << doc.error().text();
  return doc ? std::move(*doc) : nullptr;
}

std::unique_ptr<Document> ReadFixture(const std::string& name) {
  auto doc = Document::Read(Fixture(name));
  EXPECT_TRUE(doc) << name << ": " << doc.error().text();
  return doc ? std::move(*doc) : nullptr;
}

std::string Pdf(const Dict& v) { return syntax::ToPdf(Object::MakeDict(v)); }

TEST(DocumentTest, PlainFileTableAndLookups) {
  auto doc = ReadFixture("plain.pdf");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->header_version(), "1.7");
  EXPECT_FALSE(doc->xref_rebuilt());
  EXPECT_FALSE(doc->HasEncryptDictionary());
  EXPECT_EQ(doc->InfoObjectNumber(), 9u);
  ASSERT_EQ(doc->entry_count(), 10u);
  // A free entry still has a value to point at, an absent object, so value can be followed without
  // a null check.
  EntryView zero = doc->EntryAt(0);
  EXPECT_TRUE(zero.free);
  EXPECT_TRUE(zero.value->is_absent());
  for (size_t i = 1; i < doc->entry_count(); ++i) {
    EntryView e = doc->EntryAt(i);
    EXPECT_EQ(e.num, i);
    EXPECT_FALSE(e.free);
  }
  EXPECT_EQ(Pdf(*doc->Catalog().AsDict()), "<</Metadata 8 0 R /Pages 2 0 R /Type /Catalog >>");
  EXPECT_TRUE(doc->Get({3, 1}).is_absent());  // generation mismatch
  EXPECT_TRUE(doc->Get({42, 0}).is_absent());
  // Number and generation both match entry 0 here; the lookup comes back absent because the entry
  // is free.
  EXPECT_TRUE(doc->Get({0, 65535}).is_absent());

  // data is what the file stores, before any filter. Object 5 is compared in that form, while
  // object 6 has to go through DecodeStream to become readable.
  const StreamRep* content = doc->Get({5, 0}).AsStream();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->data.view(), "BT /F1 12 Tf 72 720 Td (Hello \\(one\\)) Tj ET");
  auto decoded = doc->DecodeStream(*doc->Get({6, 0}).AsStream());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->data, "0 0 1 rg 10 10 100 100 re f");
}

// An object stream holding 10 and 11, a page tree that reaches only 10.
std::string ObjectStreamPdf() {
  PdfBuilder b("%PDF-1.5");
  b.Obj(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Obj(2, "<</Type /Pages /Kids [10 0 R] /Count 1>>");
  b.Obj(3, ObjectStreamBody({{10, "<</Leaf 10>>\n"}, {11, "[(eleven)] \r\n"}}, "", true));
  // Taken before object 4 is added, because the rows inside that object have to state its own
  // offset.
  const size_t at = b.size();
  std::string rows = XrefRow(0, 0, 65535) + XrefRow(1, b.Offset(1), 0) +
                     XrefRow(1, b.Offset(2), 0) + XrefRow(1, b.Offset(3), 0) + XrefRow(1, at, 0);
  // In a row of type 2 the second field is the container's object number and the third the index
  // within it, so both rows name object 3, with indexes 0 and 1.
  rows += XrefRow(2, 3, 0) + XrefRow(2, 3, 1);  // objects 10 and 11
  // /Index [0 5 10 2] hands the first five rows to objects 0 to 4 and the last two to 10 and 11.
  // With /W [1 4 2] a row is 7 bytes, 49 in all before compression.
  b.Obj(4, StreamBody("/Type /XRef /W [1 4 2] /Size 12 /Index [0 5 10 2] /Root 1 0 R"
                      " /Filter /FlateDecode",
                      Deflate(rows)));
  return b.StartXref(at);
}

TEST(DocumentTest, CompressedObjectsStayRawUntilDereferenced) {
  auto doc = ReadOk(ObjectStreamPdf());
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->uses_xref_streams());
  EXPECT_TRUE(doc->uses_object_streams());
  // Searches by number because numbers 5 to 9 have no row, so position and object number part ways
  // after 4. It asks the document afresh on each call, which lets the checks below see an entry's
  // kind change.
  auto entry = [&](uint32_t num) {
    for (size_t i = 0; i < doc->entry_count(); ++i) {
      if (doc->EntryAt(i).num == num) return doc->EntryAt(i);
    }
    return EntryView{};
  };
  EXPECT_EQ(entry(3).value->kind(), Kind::ObjectStream);
  EXPECT_EQ(entry(4).value->kind(), Kind::XRefStream);
  EXPECT_EQ(entry(10).value->kind(), Kind::Compressed);
  EXPECT_EQ(entry(10).value->bytes(), "<</Leaf 10>>\n");
  EXPECT_EQ(entry(11).value->bytes(), "[(eleven)] \r\n");  // the white space after it too

  // This lookup is what turns entry 10 from raw text into a dictionary in the table. Entry 11
  // comes from the same container and must not be parsed along with it.
  EXPECT_EQ(doc->Get({10, 0}).AsDict()->Get("Leaf").AsInteger(), 10);
  EXPECT_EQ(entry(10).value->kind(), Kind::Dictionary);
  EXPECT_EQ(entry(11).value->kind(), Kind::Compressed);  // never dereferenced
  EXPECT_TRUE(doc->Get({11, 1}).is_absent());            // compressed objects have generation 0
}

TEST(DocumentTest, CrossReferenceStreamNoEntryPointsAtIsNotInTheTable) {
  PdfBuilder b("%PDF-1.5");
  b.Obj(1, "<</Type /Catalog>>");
  const size_t at = b.size();
  // /Size 2 leaves room for rows 0 and 1 only, so the stream, object 2, is found through startxref
  // and by no row.
  b.Obj(2, StreamBody("/Type /XRef /W [1 4 2] /Size 2 /Root 1 0 R",
                      XrefRow(0, 0, 65535) + XrefRow(1, b.Offset(1), 0)));
  auto doc = ReadOk(b.StartXref(at));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->entry_count(), 2u);
  EXPECT_TRUE(doc->Get({2, 0}).is_absent());
}

TEST(DocumentTest, RebuildsWhenOffsetsAreWrongOrTheTableIsMissing) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog /Pages 2 0 R>>").Obj(2, "<</Type /Pages /Kids [] /Count 0>>");
  std::string good = b.ClassicXref("/Root 1 0 R /Size 3 /Info 2 0 R");
  // startxref is four short as well, so the chain cannot be followed as written. The offsets can
  // only be recovered by scanning for the objects.
  std::string shifted = "\n\n\n\n" + good;  // every offset four bytes short
  auto doc = ReadOk(shifted);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->xref_rebuilt());
  EXPECT_TRUE(doc->Get({2, 0}).AsDict());
  EXPECT_EQ(doc->InfoObjectNumber(), 2u);  // the chain's trailer still counts

  // The first match is the keyword that opens the table; the one inside startxref comes later. The
  // cut therefore takes the table, the trailer and startxref together and leaves just the header
  // and the objects.
  std::string no_table = good.substr(0, good.find("xref\n"));
  auto rebuilt = ReadOk(no_table);
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(rebuilt->xref_rebuilt());
  // No trailer anywhere: the catalog is found by its /Type.
  EXPECT_EQ(rebuilt->trailer().Get("Root").AsRef(), (Ref{1, 0}));
}

TEST(DocumentTest, UnreadableFiles) {
  // From nothing at all, to a header alone, to a well-formed object that is no catalog: a rebuild
  // has no root to settle on in these, so reading reports an error.
  for (std::string bytes : {std::string(), std::string("%PDF-1.4\n"),
                            std::string("%PDF-1.4\n1 0 obj (no catalog) endobj\n")}) {
    auto doc = Document::ReadBytes(bytes);
    EXPECT_FALSE(doc) << bytes;
  }
}

TEST(DocumentTest, ObjectsThatCannotBeParsedAreAbsent) {
  PdfBuilder b;
  // Object 2 has a name with an invalid # escape, object 3 is a literal null and object 4 has no
  // body. A broken object does not fail the document, and its entry stays in use, unlike a freed
  // one.
  b.Obj(1, "<</Type /Catalog>>").Obj(2, "<</Bad /A#zz>>").Obj(3, "null").Obj(4, "");
  auto doc = ReadOk(b.ClassicXref("/Root 1 0 R /Size 5"));
  ASSERT_TRUE(doc);
  for (uint32_t n : {2u, 3u, 4u}) {
    EXPECT_TRUE(doc->EntryAt(n).value->is_absent()) << n;
    EXPECT_FALSE(doc->EntryAt(n).free) << n;
  }
}

TEST(DocumentTest, EncryptionReferringToNothingMeansNotEncrypted) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog>>");
  // No object 7 exists, so the reference resolves to nothing. The file opens as a plain one
  // instead of failing for want of a usable handler.
  auto doc = ReadOk(b.ClassicXref("/Root 1 0 R /Size 2 /Encrypt 7 0 R"));
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->HasEncryptDictionary());
  EXPECT_EQ(doc->security(), nullptr);
}

TEST(DocumentTest, EncryptedFilesAreHeldDecrypted) {
  for (const char* name : {"aes128-clear-metadata.pdf", "rc4-40.pdf"}) {
    SCOPED_TRACE(name);
    auto doc = ReadFixture(name);
    ASSERT_TRUE(doc);
    ASSERT_NE(doc->security(), nullptr);
    EXPECT_TRUE(doc->HasEncryptDictionary());
    const Dict* info = doc->Get({*doc->InfoObjectNumber(), 0}).AsDict();
    ASSERT_NE(info, nullptr);
    // The fixture's writer stores every string in hex: held as the
    // lower-case digits of the plain bytes.
    EXPECT_EQ(info->Get("Title").kind(), Kind::HexString);
    EXPECT_EQ(info->Get("Title").bytes(), base::HexLower("Fixture (plain)"));
    EXPECT_EQ(info->Get("Author").bytes(), "4a6f");

    const Dict* catalog = doc->Catalog().AsDict();
    // The catalog holds only a reference to the metadata, so Resolve is needed before the value
    // can be taken as a stream.
    const StreamRep* xmp = doc->Resolve(catalog->Get("Metadata")).AsStream();
    ASSERT_NE(xmp, nullptr);
    auto plain = doc->DecodeStream(*xmp);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->data.substr(0, 9), "<?xpacket");

    // The encryption dictionary stays as written.
    const Object& enc = doc->Resolve(doc->trailer().Get("Encrypt"));
    auto raw = base::ReadWholeFile(Fixture(name));
    ASSERT_TRUE(raw);
    const Object& o = enc.AsDict()->Get("O");
    ASSERT_EQ(o.kind(), Kind::HexString);
    // Had /O been run through decryption with the other strings, its digits would no longer occur
    // in the file. Decoding and encoding again brings them to lower case, the form that is
    // searched for.
    EXPECT_NE(raw->find(base::HexLower(syntax::DecodeHexDigits(o.bytes()))), std::string::npos);
  }
}

TEST(DocumentTest, StreamsOfEncryptedFilesCarryTheirDecryptedLength) {
  auto doc = ReadFixture("rc4-40.pdf");
  ASSERT_TRUE(doc);
  for (size_t i = 0; i < doc->entry_count(); ++i) {
    const Object* v = doc->EntryAt(i).value;
    if (v->kind() != Kind::Stream) continue;
    // /Length is read without Resolve, so the held dictionary must carry the number itself, equal
    // to the count of bytes held.
    EXPECT_EQ(v->AsStream()->dict.Get("Length").AsInteger(),
              static_cast<int64_t>(v->AsStream()->data.size()));
    if (auto decoded = doc->DecodeStream(*v->AsStream()); decoded && decoded->remaining.empty()) {
      EXPECT_NE(decoded->data.find_first_of("0123456789"), std::string::npos);
    }
  }
}

TEST(DocumentTest, EncryptedObjectStreams) {
  auto doc = ReadFixture("aes256-objstm.pdf");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->uses_object_streams());
  // The title is held as the literal string's source text, so the backslashes before the
  // parentheses are still there. The fixtures with hex strings above hold digits instead.
  const Dict* info = doc->Get({*doc->InfoObjectNumber(), 0}).AsDict();
  ASSERT_NE(info, nullptr);
  // Inside an object stream the string was never encrypted on its own.
  EXPECT_EQ(info->Get("Title").bytes(), "Fixture \\(plain\\)");
}

TEST(DocumentTest, WrongPasswordErrorNamesNoFeature) {
  // Read is called directly because ReadOk would record the expected failure as a failed check.
  auto doc = Document::Read(Fixture("user-password.pdf"));
  ASSERT_FALSE(doc);
  const std::string& text = doc.error().text();
  EXPECT_NE(text.find("invalid password"), std::string::npos) << text;
  // The two kinds of failure are told apart by their text: the next test requires the word that
  // this one forbids.
  EXPECT_EQ(text.find("unsupported"), std::string::npos) << text;
  EXPECT_EQ(text.find("feature"), std::string::npos) << text;
}

TEST(DocumentTest, UnknownSecurityHandlerIsUnsupported) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog>>").Obj(2, "<</Filter /Adobe.PubSec /R 2 /O () /U () /P 0>>");
  // An encryption dictionary that exists but names a handler the reader does not know fails the
  // whole read, whereas a dangling /Encrypt reference is ignored.
  auto doc = Document::ReadBytes(b.ClassicXref("/Root 1 0 R /Size 3 /Encrypt 2 0 R"));
  ASSERT_FALSE(doc);
  EXPECT_NE(doc.error().text().find("unsupported"), std::string::npos) << doc.error().text();
}

TEST(DocumentTest, ChangesToTheTable) {
  auto doc = ReadFixture("plain.pdf");
  ASSERT_TRUE(doc);
  // Kept across the Add below on purpose: growing the table must not move objects that callers
  // already hold references to.
  const Object& catalog = doc->Catalog();
  Ref added = doc->Add(Object::Integer(7));
  // The fixture's highest number is 9, so the new object takes 10, with generation 0.
  EXPECT_EQ(added, (Ref{10, 0}));
  EXPECT_EQ(doc->Get(added).AsInteger(), 7);
  EXPECT_EQ(catalog.kind(), Kind::Dictionary);  // still valid after the addition
  doc->Set({9, 0}, Object::Name("Replaced"));
  EXPECT_TRUE(doc->Get({9, 0}).IsName("Replaced"));
  // Setting a number that has no entry creates one with the generation given. Numbers 11 to 49 get
  // no entries, as the list below shows.
  doc->Set({50, 2}, Object::Boolean(true));
  EXPECT_EQ(doc->Get({50, 2}).AsBool(), true);
  // Freeing keeps the entry in the table and only empties it, so 5 still appears among the
  // numbers.
  doc->Free(5);
  EXPECT_TRUE(doc->Get({5, 0}).is_absent());
  std::vector<uint32_t> nums;
  for (size_t i = 0; i < doc->entry_count(); ++i) nums.push_back(doc->EntryAt(i).num);
  EXPECT_EQ(nums, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50}));
  EXPECT_TRUE(doc->EntryAt(5).free);
}

TEST(DocumentTest, ReferenceChainLimit) {
  // Builds references from object 10 upwards that end in a string: with 2 hops, 10 leads to 11 and
  // 11 to 12, which holds the string.
  auto chain = [](int hops) {
    PdfBuilder b;
    b.Obj(1, "<</Type /Catalog>>");
    for (int i = 0; i < hops; ++i) {
      b.Obj(static_cast<uint32_t>(10 + i), std::to_string(11 + i) + " 0 R");
    }
    b.Obj(static_cast<uint32_t>(10 + hops), "(end)");
    return b.ClassicXref("/Root 1 0 R");
  };
  // The reference passed to Resolve counts too. One hop fewer than the limit makes exactly
  // kMaxReferenceChain references to follow, and the string is still reached.
  auto near = ReadOk(chain(limits::kMaxReferenceChain - 1));
  EXPECT_EQ(near->Resolve(Object::Reference({10, 0})).bytes(), "end");
  // One more hop makes one reference too many, and the result is absent, not the last reference
  // reached.
  auto far = ReadOk(chain(limits::kMaxReferenceChain));
  EXPECT_TRUE(far->Resolve(Object::Reference({10, 0})).is_absent());
}

TEST(DocumentTest, LengthChainsDeeperThanTheLimitDoNotRecurse) {
  // Each stream's /Length is the next stream: loading one loads the next,
  // which would overflow the stack without the resolve-depth limit.
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog>>");
  const int n = 20000;
  // The last stream is object 20009 and its /Length names 20010, which does not exist, so no
  // stream in the chain gets a usable length from the file.
  for (int i = 0; i < n; ++i) {
    b.Obj(static_cast<uint32_t>(10 + i),
          "<</Length " + std::to_string(11 + i) + " 0 R>>\nstream\nabc\nendstream");
  }
  auto doc = ReadOk(b.ClassicXref("/Root 1 0 R"));
  ASSERT_TRUE(doc);
  const StreamRep* s = doc->Get({10, 0}).AsStream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->data.view(), "abc");
  // The reference written in the file has been replaced by the number of bytes found, the three of
  // abc.
  EXPECT_EQ(s->dict.Get("Length").AsInteger(), 3);
}

TEST(DocumentTest, ObjectStreamThatNeedsItselfStillLoads) {
  // The container's /Length is an object inside the container.
  const std::string header = "5 0 ";
  // Loading object 5 needs container 3, whose /Length needs object 5 again, so the end of the data
  // has to be found without it. The 99 is also far more than the compressed size, so it would not
  // serve as a length.
  const std::string data = Deflate(header + "99");
  PdfBuilder b("%PDF-1.5");
  b.Obj(1, "<</Type /Catalog /X 5 0 R>>");
  b.Obj(3, "<</Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length 5 0 R>>\nstream\n" + data +
               "\nendstream");
  const size_t at = b.size();
  // Six rows for /Size 6 with no /Index: object 2 is free, and object 5 is index 0 of container 3.
  std::string rows = XrefRow(0, 0, 65535) + XrefRow(1, b.Offset(1), 0) + XrefRow(0, 0, 0) +
                     XrefRow(1, b.Offset(3), 0) + XrefRow(1, at, 0) + XrefRow(2, 3, 0);
  b.Obj(4, StreamBody("/Type /XRef /W [1 4 2] /Size 6 /Root 1 0 R", rows));
  auto doc = ReadOk(b.StartXref(at));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Get({5, 0}).AsInteger(), 99);
}

TEST(DocumentTest, HeaderSearchWindow) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog>>");
  std::string pdf = b.ClassicXref("/Root 1 0 R");
  // The marker %PDF- is 5 bytes, so this padding puts its last byte on the last byte of the
  // window. The version digits after it lie outside and are still read.
  auto at_limit = ReadOk(std::string(limits::kHeaderSearchWindow - 5, ' ') + pdf);
  EXPECT_EQ(at_limit->header_version(), "1.7");
  // One more space pushes the final byte of the marker out. The version is then empty, but the
  // file still opens.
  auto past = ReadOk(std::string(limits::kHeaderSearchWindow - 4, ' ') + pdf);
  EXPECT_EQ(past->header_version(), "");
}

TEST(DocumentTest, StreamDecodeLimit) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog>>");
  // One byte over the limit. Zeros compress about a thousand to one, so the file itself stays
  // small.
  b.Obj(2, StreamBody("/Filter /FlateDecode",
                      Deflate(std::string(limits::kMaxDecodedStreamBytes + 1, '\0'))));
  auto doc = ReadOk(b.ClassicXref("/Root 1 0 R"));
  ASSERT_TRUE(doc);
  auto decoded = doc->DecodeStream(*doc->Get({2, 0}).AsStream());
  ASSERT_FALSE(decoded);
  // The message spells out the limit, 64 << 20 = 67108864, so a change to kMaxDecodedStreamBytes
  // needs a change here.
  EXPECT_NE(decoded.error().text().find("exceeds 67108864 bytes"), std::string::npos);
}

TEST(DocumentTest, CrossReferenceStreamBombFallsBackToTheScan) {
  PdfBuilder b("%PDF-1.5");
  b.Obj(1, "<</Type /Catalog>>");
  const size_t at = b.size();
  // /Size 1 needs a single row of 7 bytes, yet the data decodes to 7 bytes more than the limit.
  // The table counts as unreadable, and the catalog is found by scanning.
  b.Obj(2, StreamBody("/Type /XRef /W [1 4 2] /Size 1 /Root 1 0 R /Filter /FlateDecode",
                      Deflate(std::string(limits::kMaxDecodedStreamBytes + 7, '\0'))));
  auto doc = ReadOk(b.StartXref(at));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->xref_rebuilt());
}

TEST(DocumentTest, DocumentDecodeLimit) {
  // Five object streams of 60 MB each: the budget runs out in the fifth.
  const size_t each = 60u << 20;
  PdfBuilder b("%PDF-1.5");
  b.Obj(1, "<</Type /Catalog>>");
  std::string rows = XrefRow(0, 0, 65535) + XrefRow(1, b.Offset(1), 0);
  for (uint32_t k = 0; k < 5; ++k) {
    // The padding sits between the header and the object, where nothing
    // reads it.
    const std::string num = std::to_string(100 + k) + " ";
    // The offset's width is taken from each, which works as both have 8 digits. For object 100 the
    // header is 4 + 8 + 1 = 13 bytes and the offset 62914560 - 1 - 13 = 62914546; adding /First 13
    // gives 62914559, the last byte, where the 7 is.
    const size_t header_size = num.size() + std::to_string(each).size() + 1;
    const std::string header = num + std::to_string(each - 1 - header_size) + " ";
    std::string data = header + std::string(each - header.size() - 1, ' ') + "7";
    b.Obj(2 + k, StreamBody("/Type /ObjStm /N 1 /First " + std::to_string(header.size()) +
                                " /Filter /FlateDecode",
                            Deflate(data)));
    rows += XrefRow(1, b.Offset(2 + k), 0);
  }
  const size_t at = b.size();
  rows += XrefRow(1, at, 0);
  // These follow the eight rows for objects 0 to 7, as /Index [0 8 100 5] says: objects 100 to
  // 104, each at index 0 of its own container.
  for (uint32_t k = 0; k < 5; ++k) rows += XrefRow(2, 2 + k, 0);
  b.Obj(7, StreamBody("/Type /XRef /W [1 4 2] /Size 105 /Index [0 8 100 5] /Root 1 0 R", rows));
  auto doc = ReadOk(b.StartXref(at));
  ASSERT_TRUE(doc);
  // Each lookup decodes another container, so these four use up the budget before the fifth is
  // asked for. Running out makes that object absent and leaves the document usable.
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(doc->Get({100 + k, 0}).AsInteger(), 7) << k;
  EXPECT_TRUE(doc->Get({104, 0}).is_absent());
}

// A file of `containers` object streams of `per` objects each, numbered
// from 100, each object a dictionary padded to about `pad` bytes.
std::string ManyObjectStreamsPdf(uint32_t containers, uint32_t per, size_t pad) {
  // Containers take the numbers from 2 and the cross-reference stream the one after them, so at
  // most 97 containers fit below 100, where the packed objects begin.
  PdfBuilder b("%PDF-1.5");
  b.Obj(1, "<</Type /Catalog>>");
  std::string rows = XrefRow(0, 0, 65535) + XrefRow(1, b.Offset(1), 0);
  for (uint32_t c = 0; c < containers; ++c) {
    std::vector<std::pair<uint32_t, std::string>> packed;
    for (uint32_t k = 0; k < per; ++k) {
      const uint32_t num = 100 + c * per + k;
      packed.push_back(
          {num, "<</N " + std::to_string(num) + " /Pad (" + std::string(pad, 'x') + ")>>\n"});
    }
    b.Obj(2 + c, ObjectStreamBody(packed, "", true));
    rows += XrefRow(1, b.Offset(2 + c), 0);
  }
  const uint32_t xref_num = 2 + containers;
  const size_t at = b.size();
  rows += XrefRow(1, at, 0);
  for (uint32_t c = 0; c < containers; ++c) {
    for (uint32_t k = 0; k < per; ++k) rows += XrefRow(2, 2 + c, k);
  }
  // For 3 containers of 4 objects the stream is object 5, giving /Index [0 6 100 12] and /Size
  // 112. The rows above were added in that same order.
  b.Obj(xref_num,
        StreamBody("/Type /XRef /W [1 4 2] /Size " + std::to_string(100 + containers * per) +
                       " /Index [0 " + std::to_string(xref_num + 1) + " 100 " +
                       std::to_string(containers * per) + "] /Root 1 0 R",
                   rows));
  return b.StartXref(at);
}

// Far more decoded object-stream data than is kept decoded at once: every
// object still reads the same, in whichever order it is asked for.
TEST(DocumentTest, ObjectStreamsLetGoAreDecodedAgain) {
  const uint32_t containers = 24, per = 8;
  auto doc = ReadOk(ManyObjectStreamsPdf(containers, per, 30000));  // about 6 MB decoded
  ASSERT_TRUE(doc);
  std::vector<uint32_t> order;
  for (uint32_t n = 100; n < 100 + containers * per; ++n) order.push_back(n);
  // The test comes before the decrement, so this runs from 291 down to 100 inclusive and never
  // wraps below zero.
  for (uint32_t n = 100 + containers * per; n-- > 100;) order.push_back(n);
  // Reads every member as raw text first, which must not dereference it. The walk ends on
  // container 25, so the lookups after it start with the container used longest ago.
  for (size_t i = 0; i < doc->entry_count(); ++i) {
    EntryView e = doc->EntryAt(i);
    if (e.num >= 100) {
      EXPECT_EQ(e.value->kind(), Kind::Compressed) << e.num;
      EXPECT_TRUE(e.value->bytes().starts_with("<</N " + std::to_string(e.num) + " ")) << e.num;
    }
  }
  for (uint32_t n : order) {
    const Dict* d = doc->Get({n, 0}).AsDict();
    ASSERT_NE(d, nullptr) << n;
    EXPECT_EQ(d->Get("N").AsInteger(), n);
    EXPECT_EQ(d->Get("Pad").bytes().size(), 30000u);
  }
}

// VisitEntry shows each entry as EntryAt would, state by state: free,
// in use, compressed and never dereferenced, compressed and resolved.
TEST(DocumentTest, VisitEntryShowsWhatEntryAtShows) {
  const std::string bytes = ManyObjectStreamsPdf(3, 4, 10);
  // Two documents from the same bytes: one is only visited and the other read with EntryAt, so a
  // side effect of either call cannot hide in the other.
  auto looked = ReadOk(bytes);
  auto held = ReadOk(bytes);
  ASSERT_TRUE(looked && held);
  // 101 is index 1 of container 2 and 106 is index 2 of container 3. Container 4 is left alone, so
  // the walk also meets one with no resolved member.
  for (uint32_t n : {101u, 106u}) {
    ASSERT_FALSE(looked->Get({n, 0}).is_absent());
    ASSERT_FALSE(held->Get({n, 0}).is_absent());
  }
  ASSERT_EQ(looked->entry_count(), held->entry_count());
  // The second pass would show a difference if visiting had changed an entry during the first.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < held->entry_count(); ++i) {
      EntryView want = held->EntryAt(i);
      // The checks sit inside the callback, so without this flag an entry that was never shown
      // would pass unnoticed.
      bool seen = false;
      looked->VisitEntry(i, [&](const EntryView& got) {
        seen = true;
        EXPECT_EQ(got.num, want.num);
        EXPECT_EQ(got.gen, want.gen);
        EXPECT_EQ(got.free, want.free);
        EXPECT_EQ(got.value->kind(), want.value->kind()) << want.num;
        EXPECT_TRUE(*got.value == *want.value) << want.num;
      });
      EXPECT_TRUE(seen);
    }
  }
  // Looking did not dereference: what was raw text stays raw text.
  for (size_t i = 0; i < looked->entry_count(); ++i) {
    EntryView e = looked->EntryAt(i);
    // 100 shares container 2 with the resolved 101, so its neighbour's lookup must not have
    // changed it either.
    if (e.num == 100) {
      EXPECT_EQ(e.value->kind(), Kind::Compressed);
    } else if (e.num == 101) {
      EXPECT_EQ(e.value->kind(), Kind::Dictionary);
    }
  }
}

// A file large enough that the reader lets go of the mapping's pages as it
// moves on: what it reads through the mapping matches the same bytes read
// from memory (which are never let go), in any order.
TEST(DocumentTest, LargeFileReadsTheSameThroughTheMapping) {
  PdfBuilder b;
  b.Obj(1, "<</Type /Catalog>>");
  // 48 bodies of 256 KiB make 12 MiB, above the 8 MiB below which MappedPages ignores a mapping.
  // One body is also as long as one of its regions.
  const uint32_t count = 48;
  for (uint32_t k = 0; k < count; ++k) {
    // Neighbouring streams are filled with different letters, so bytes from the wrong place show
    // up. Letters repeat after 26 streams, for example in objects 2 and 28.
    b.Obj(2 + k, StreamBody("/K " + std::to_string(k),
                            std::string(256 << 10, static_cast<char>('a' + k % 26))));
  }
  const std::string bytes = b.ClassicXref("/Size " + std::to_string(2 + count) + " /Root 1 0 R");
  ASSERT_GT(bytes.size(), size_t{12} << 20);
  // A folder of this run's own: another run replacing the file while it is
  // mapped here would end this one with SIGBUS.
  const testing::ScratchDir dir("large-mapped");
  const std::string path = dir.Write("large-mapped.pdf", bytes);
  auto mapped = Document::Read(path);
  ASSERT_TRUE(mapped) << mapped.error().text();
  auto memory = ReadOk(bytes);
  ASSERT_TRUE(memory);
  // Forwards, backwards, then every seventh stream from object 2 to 44, so earlier parts of the
  // file are visited again after later ones.
  std::vector<uint32_t> order;
  for (uint32_t k = 0; k < count; ++k) order.push_back(2 + k);
  for (uint32_t k = count; k-- > 0;) order.push_back(2 + k);
  for (uint32_t k = 0; k < count; k += 7) order.push_back(2 + k);
  for (uint32_t n : order) {
    const StreamRep* a = (*mapped)->Get({n, 0}).AsStream();
    const StreamRep* m = memory->Get({n, 0}).AsStream();
    ASSERT_TRUE(a && m) << n;
    EXPECT_EQ(a->data.size(), size_t{256} << 10);
    EXPECT_TRUE(a->data.view() == m->data.view()) << n;
    // Checks against the builder's own letter as well, since two equally wrong reads would match
    // each other. Object 30 has k = 28 and 28 % 26 = 2, so it holds only c.
    EXPECT_EQ(a->data.view().find_first_not_of(static_cast<char>('a' + (n - 2) % 26)),
              std::string_view::npos)
        << n;
  }
}

}  // namespace
}  // namespace brisven::pdfcore
