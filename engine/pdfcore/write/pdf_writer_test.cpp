/*
 * Writes small documents with PdfWriter and reads them back, by searching the bytes, through
 * Document::Read, and with qpdf and pdftotext where those are installed. WriteTiny produces one
 * shared document in either cross-reference form, encrypted or not, and most tests compare its
 * variants; the last test builds its own file of encrypted streams in awkward sizes. Random
 * sources are seeded, so a failure can be repeated.
 */
#include "engine/pdfcore/write/pdf_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>

#include "engine/base/file.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/testing/command.h"
#include "engine/pdfcore/testing/scratch_dir.h"
#include "engine/pdfcore/write/encryption_dict.h"

namespace brisven::pdfcore::write {
namespace {

using testing::Command;
using testing::CommandResult;
using testing::HaveOracles;

Object Ref_(uint32_t num, uint32_t gen = 0) { return Object::Reference({num, gen}); }

// Values are copied into the Dict, since an initializer list gives only const access to its
// elements.
Dict D(std::initializer_list<std::pair<const char*, Object>> entries) {
  Dict d;
  for (const auto& [k, v] : entries) d.Set(k, v);
  return d;
}

// A one-page document with a gap in its numbering (no object 6), an object
// of generation 1, a stream whose /Length was indirect, and strings that
// need their escapes.
struct TinyDoc {
  std::vector<std::pair<Ref, Object>> objects;
  TinyDoc() {
    objects.push_back(
        {{1, 0},
         Object::MakeDict(
             D({{"Type", Object::Name("Catalog")}, {"Pages", Ref_(2)}, {"Extra", Ref_(7, 1)}}))});
    objects.push_back({{2, 0},
                       Object::MakeDict(D({{"Type", Object::Name("Pages")},
                                           {"Kids", Object::MakeArray({Ref_(3)})},
                                           {"Count", Object::Integer(1)}}))});
    Dict font_res = D({{"F1", Ref_(5)}});
    objects.push_back(
        {{3, 0},
         Object::MakeDict(
             D({{"Type", Object::Name("Page")},
                {"Parent", Ref_(2)},
                {"MediaBox", Object::MakeArray({Object::Integer(0), Object::Integer(0),
                                                Object::Real(200.5), Object::Integer(200)})},
                {"Contents", Ref_(4)},
                {"Resources", Object::MakeDict(D({{"Font", Object::MakeDict(font_res)}}))}}))});
    // No object 99 is ever added, so a reader could not resolve this /Length; the writer has to
    // put in the direct count of the stored bytes, 46.
    objects.push_back(
        {{4, 0},
         Object::Stream(D({{"Length", Ref_(99)}}),
                        SharedBytes::Own("BT /F1 12 Tf 20 100 Td (Hello \\(world\\)) Tj ET"))});
    objects.push_back({{5, 0},
                       Object::MakeDict(D({{"Type", Object::Name("Font")},
                                           {"Subtype", Object::Name("Type1")},
                                           {"BaseFont", Object::Name("Helvetica")}}))});
    // The string is given in its escaped form, as it stands between parentheses in a file.
    // Generation 1 keeps this array out of an object stream even when packing is on.
    objects.push_back(
        {{7, 1},
         Object::MakeArray({Object::String("a \\(b\\) \\r c"), Object::HexString("00FF10")})});
  }
};

// Provides a scratch directory and a way to write the shared document. WriteTiny returns the path
// of the committed file, ready for another program to open.
class PdfWriterTest : public ::testing::Test {
 protected:
  // Writes the tiny document; `encrypt` adds a new handler's dictionary as
  // object 8 (the next free number).
  std::string WriteTiny(const char* name, bool object_streams, const SecurityHandler* handler,
                        const std::string& first_id) {
    const std::string path = dir_ / name;
    auto out = base::FileReplacement::Create(path, {});
    EXPECT_TRUE(out);
    base::SeededRandom random(7);
    std::optional<ObjectEncryptor> enc;
    PdfWriterOptions opts;
    opts.object_streams = object_streams;
    // The document's highest number is 7, so the writer's own streams may start at 8. With
    // encryption, 8 goes to the encryption dictionary and they start at 9.
    opts.next_number = 8;
    Dict trailer = D({{"Root", Ref_(1)}});
    if (handler != nullptr) {
      // The optional is declared outside this block because opts keeps a bare pointer to the
      // encryptor, which the writer uses until Finish.
      enc.emplace(*handler, random);
      opts.encryptor = &*enc;
      opts.clear_object = {8, 0};
      opts.next_number = 9;
      trailer.Set("Encrypt", Ref_(8));
    }
    trailer.Set("ID", Object::MakeArray({Object::String(first_id), Object::String(first_id)}));
    // The writer copies opts, so they have to be complete by now; a later change would not reach
    // it.
    PdfWriter w(*out, opts);
    w.WriteHeader(false);
    // Looping over a member of the temporary keeps the whole TinyDoc alive until the loop ends.
    for (const auto& [ref, value] : TinyDoc().objects) EXPECT_TRUE(w.Add(ref, value));
    if (handler != nullptr) {
      // The number must equal clear_object, or the dictionary needed to decrypt the file would
      // itself be encrypted.
      EXPECT_TRUE(w.Add({8, 0}, Object::MakeDict(EncryptionDictionary(handler->params()))));
    }
    EXPECT_TRUE(w.Finish(std::move(trailer)));
    EXPECT_TRUE(out->Commit());
    return path;
  }

  testing::ScratchDir dir_{"pdfwriter"};
};

TEST_F(PdfWriterTest, BothFormsPassQpdfAndKeepTextAndValues) {
  if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
  for (bool packed : {false, true}) {
    const std::string path =
        WriteTiny(packed ? "packed.pdf" : "table.pdf", packed, nullptr, "0123456789abcdef");
    SCOPED_TRACE(path);
    CommandResult check = Command("qpdf --check " + path);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(Command("pdftotext " + path + " -").out.find("Hello (world)"), std::string::npos);
    // The generation-1 object keeps its generation and its string bytes.
    CommandResult shown = Command("qpdf --show-object=7,1 " + path);
    // qpdf prints hex strings in lower case, so the 00FF10 that went in comes back as 00ff10.
    EXPECT_EQ(shown.out, "[ (a \\(b\\) \\r c) <00ff10> ]\n");
    std::string bytes = *base::ReadWholeFile(path);
    // Nine bytes of version line and six of binary comment make 15.
    EXPECT_EQ(bytes.substr(0, 15), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_EQ(bytes.substr(bytes.size() - 6), "%%EOF\n");
    EXPECT_NE(bytes.find("<</Length 46 >>stream\n"), std::string::npos)
        << "direct length of the stored bytes";
    // Holds in the packed form too, because an object of generation 1 is written plainly.
    EXPECT_NE(bytes.find("7 1 obj"), std::string::npos);
    // The object stream and cross-reference stream must appear exactly when packing is on, and the
    // classic trailer exactly when it is off.
    EXPECT_EQ(bytes.find("/ObjStm") != std::string::npos, packed);
    EXPECT_EQ(bytes.find("/XRef") != std::string::npos, packed);
    EXPECT_EQ(bytes.find("\ntrailer\n") != std::string::npos, !packed);
  }
}

TEST_F(PdfWriterTest, ClassicTableListsUnusedNumbersAsChainedFreeEntries) {
  const std::string path = WriteTiny("sub.pdf", false, nullptr, "0123456789abcdef");
  std::string bytes = *base::ReadWholeFile(path);
  // The added 1 steps over the newline onto the word xref. If the search fails, npos + 1 wraps to
  // 0, which the assertion catches.
  const size_t x = bytes.find("\nxref\n") + 1;
  ASSERT_NE(x, 0u);
  // Objects 1-5 and 7 are written; 6 is listed free and chained from 0.
  const std::string table = bytes.substr(x, bytes.find("trailer") - x);
  EXPECT_EQ(table.substr(0, 9), "xref\n0 8\n");
  EXPECT_EQ(table.substr(9, 20), "0000000006 65535 f\r\n");
  // Entry n starts at 9 + 20 * n, after the 9 bytes of heading, so this is object 6. As the last
  // free number it names 0 as the next one.
  EXPECT_EQ(table.substr(9 + 6 * 20, 20), "0000000000 00000 f\r\n");
  // Eight entries, for objects 0 to 7, and nothing after them before the trailer.
  EXPECT_EQ(table.size(), 9 + 8 * 20u);
  EXPECT_NE(bytes.find("/Size 8"), std::string::npos);
}

TEST_F(PdfWriterTest, EncryptedOutputOpensWithTheEmptyPassword) {
  if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
  // Parentheses, a backslash and line ends need escaping in the trailer. With RC4 and AESV2 the
  // first ID goes into the file key, so a single byte changed on the way would keep the file from
  // opening.
  const std::string first_id = "\x01\x02(3)\\4\r5\n6789abc";
  for (CryptMethod method : {CryptMethod::RC4, CryptMethod::AESV2, CryptMethod::AESV3}) {
    for (bool packed : {false, true}) {
      base::SeededRandom random(11);
      NewEncryptionRequest request;
      request.method = method;
      // Only the owner password is set; the tools below are given an empty password and must still
      // open the file.
      request.owner_password = "owner";
      request.permissions = -3901;
      auto handler = SecurityHandler::Create(request, first_id, random);
      ASSERT_TRUE(handler) << handler.error().text();
      const std::string path =
          WriteTiny("enc.pdf", packed, &*handler, syntax::EscapeLiteral(first_id));
      SCOPED_TRACE(std::to_string(static_cast<int>(method)) + (packed ? " packed" : " table"));
      CommandResult check = Command("qpdf --check --password= " + path);
      EXPECT_EQ(check.status, 0) << check.out;
      EXPECT_NE(Command("pdftotext -upw '' " + path + " -").out.find("Hello (world)"),
                std::string::npos);
      // The same output as for the unencrypted file: the strings were encrypted on the way in and
      // come back unchanged.
      EXPECT_EQ(Command("qpdf --password= --show-object=7,1 " + path).out,
                "[ (a \\(b\\) \\r c) <00ff10> ]\n");
      // Nothing readable leaks: the content is ciphertext in the file.
      EXPECT_EQ(base::ReadWholeFile(path)->find("Hello"), std::string::npos);
    }
  }
}

// Stream data is encrypted piece by piece straight into the output; sizes
// around the piece and block edges must come back byte for byte, under the
// /Length that was written before the cipher text existed.
TEST_F(PdfWriterTest, EncryptedStreamsOfEverySizeRoundTrip) {
  // Equal to the piece size in WriteEncryptedStreamBody; if that changes, this must follow, or the
  // sizes below no longer straddle a piece edge.
  const size_t kPiece = size_t{128} << 10;
  // 15, 16 and 17 lie around the AES block size, and 0 still has to pass through the cipher's end.
  // The last size takes 24 full pieces and one of 7 bytes.
  const size_t sizes[] = {
      0, 1, 15, 16, 17, kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 5, (size_t{3} << 20) + 7};
  std::string pattern;
  for (size_t i = 0; i < sizes[std::size(sizes) - 1]; ++i) {
    // The term i / 251 shifts the sequence, which would otherwise repeat every 256 bytes and hide
    // a piece written twice or out of place.
    pattern.push_back(static_cast<char>((i * 131 + i / 251) & 0xFF));
  }
  const std::string first_id = "0123456789abcdef";
  for (CryptMethod method : {CryptMethod::RC4, CryptMethod::AESV2, CryptMethod::AESV3}) {
    SCOPED_TRACE(static_cast<int>(method));
    base::SeededRandom random(5);
    NewEncryptionRequest request;
    request.method = method;
    request.owner_password = "owner";
    request.permissions = -3901;
    auto handler = SecurityHandler::Create(request, first_id, random);
    ASSERT_TRUE(handler) << handler.error().text();
    const std::string path = dir_ / "sizes.pdf";
    {
      // The writer and the output end with this scope, so the file is complete and closed before
      // it is read back.
      auto out = base::FileReplacement::Create(path, {});
      ASSERT_TRUE(out);
      ObjectEncryptor enc(*handler, random);
      PdfWriterOptions opts;
      opts.encryptor = &enc;
      // Ten sizes take the numbers 3 to 12, so the dictionary is object 13 and the writer's own
      // numbers start at 14.
      const uint32_t dict_num = static_cast<uint32_t>(std::size(sizes)) + 3;
      opts.clear_object = {dict_num, 0};
      opts.next_number = dict_num + 1;
      PdfWriter w(*out, opts);
      w.WriteHeader(false);
      Array streams;
      for (size_t i = 0; i < std::size(sizes); ++i)
        streams.push_back(Ref_(static_cast<uint32_t>(i) + 3));
      ASSERT_TRUE(w.Add({1, 0}, Object::MakeDict(D({{"Type", Object::Name("Catalog")},
                                                    {"Pages", Ref_(2)},
                                                    {"Extra", Object::MakeArray(streams)}}))));
      ASSERT_TRUE(w.Add({2, 0}, Object::MakeDict(D({{"Type", Object::Name("Pages")},
                                                    {"Kids", Object::MakeArray({})},
                                                    {"Count", Object::Integer(0)}}))));
      for (size_t i = 0; i < std::size(sizes); ++i) {
        // The dictionary is empty, so the /Length a reader relies on comes from the writer alone.
        ASSERT_TRUE(w.Add({static_cast<uint32_t>(i) + 3, 0},
                          Object::Stream(Dict(), SharedBytes::Own(pattern.substr(0, sizes[i])))));
      }
      ASSERT_TRUE(w.Add({dict_num, 0}, Object::MakeDict(EncryptionDictionary(handler->params()))));
      Dict trailer = D({{"Root", Ref_(1)}, {"Encrypt", Ref_(dict_num)}});
      trailer.Set("ID", Object::MakeArray({Object::String(first_id), Object::String(first_id)}));
      ASSERT_TRUE(w.Finish(std::move(trailer)));
      ASSERT_TRUE(out->Commit());
    }
    // No password is passed, so reading back also shows that the file opens without one.
    auto doc = Document::Read(path);
    ASSERT_TRUE(doc) << doc.error().text();
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const Object& v = (*doc)->Get({static_cast<uint32_t>(i) + 3, 0});
      ASSERT_EQ(v.kind(), Kind::Stream) << sizes[i];
      // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of bytes.
      EXPECT_TRUE(v.AsStream()->data.view() == std::string_view(pattern).substr(0, sizes[i]))
          << "size " << sizes[i];
    }
    // Without the tools only this part is left out; the read back above has already covered all
    // sizes.
    if (HaveOracles()) {
      CommandResult check = Command("qpdf --check --password= " + path);
      EXPECT_EQ(check.status, 0) << check.out;
      const size_t last = std::size(sizes) - 1;
      // Asks for the largest stream, object 12, so a second reader confirms the output across many
      // pieces.
      CommandResult shown = Command("qpdf --password= --show-object=" + std::to_string(last + 3) +
                                    " --raw-stream-data " + path);
      EXPECT_TRUE(shown.out == pattern.substr(0, sizes[last])) << "qpdf reads other bytes";
    }
  }
}

}  // namespace
}  // namespace brisven::pdfcore::write
