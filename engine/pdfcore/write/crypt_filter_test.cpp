/*
 * Runs WithoutCryptFilter on the dictionary of a one-byte stream and compares the serialized
 * result with the expected text, one table row at a time.
 */
#include "engine/pdfcore/write/crypt_filter.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/testing/pdf_builder.h"

namespace brisven::pdfcore::write {
namespace {

TEST(WithoutCryptFilterTest, Table) {
  struct Case {
    const char* stream_entries;  // of object 1; object 2 is an array of filters
    const char* want;            // the dictionary written back, or "unchanged"
  };
  // The first row shows slots moving together: /Crypt and its parameters go, and the null
  // belonging to /FlateDecode remains. The row with `2 0 R` expects a direct array, since the
  // chain is rebuilt in place of the reference.
  const Case cases[] = {
      {"/Filter [/Crypt /FlateDecode] /DecodeParms [<</Name /Identity>> null]",
       "<</DecodeParms [null] /Filter [/FlateDecode] /Length 1 >>"},
      {"/Filter /Crypt /DecodeParms <</Name /Identity>>", "<</Length 1 >>"},
      {"/Filter [/Crypt]", "<</Length 1 >>"},
      {"/Filter [/FlateDecode /Crypt] /DecodeParms <</Predictor 12>>",
       "<</DecodeParms <</Predictor 12 >> /Filter [/FlateDecode] /Length 1 >>"},
      {"/Filter 2 0 R", "<</Filter [/ASCIIHexDecode] /Length 1 >>"},
      {"/Filter [/FlateDecode]", "unchanged"},
      {"", "unchanged"},
  };
  for (const Case& c : cases) {
    testing::PdfBuilder b;
    b.Obj(1, testing::StreamBody(c.stream_entries, "x"));
    b.Obj(2, "[/Crypt /ASCIIHexDecode]");
    // Reading without validation lets object 1 be a stream even though /Root names it.
    auto doc = Document::ReadBytes(b.ClassicXref("/Root 1 0 R"));
    ASSERT_TRUE(doc) << doc.error().text();
    auto out = WithoutCryptFilter(**doc, (*doc)->Get({1, 0}).AsStream()->dict);
    // Stays in place when the function returns nullopt.
    std::string got = "unchanged";
    if (out) {
      got.clear();
      syntax::Serialize(Object::MakeDict(std::move(*out)), got);
    }
    EXPECT_EQ(got, c.want) << c.stream_entries;
  }
}

}  // namespace
}  // namespace brisven::pdfcore::write
