/*
 * Runs two tables: texts through ParseVersion, and pairs of header and catalog through a whole
 * document into DeclaredVersion. A failed comparison prints the row's input.
 */
#include "engine/pdfcore/file/pdf_version.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/testing/pdf_builder.h"

namespace brisven::pdfcore {
namespace {

TEST(ParseVersionTest, Table) {
  struct Case {
    const char* text;
    std::optional<PdfVersion> want;
  };
  // Exactly three characters pass: a digit from 1 to 9, a dot and a digit. So 1.10 is too long and
  // 0.9 starts too low.
  const Case cases[] = {
      {"1.7", PdfVersion{1, 7}}, {"2.0", PdfVersion{2, 0}}, {"1.0", PdfVersion{1, 0}},
      {"14", std::nullopt},      {"1.", std::nullopt},      {"1%P", std::nullopt},
      {"", std::nullopt},        {"1.10", std::nullopt},    {"0.9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVersion(c.text), c.want) << c.text;
}

TEST(DeclaredVersionTest, LaterOfHeaderAndCatalog) {
  struct Case {
    const char* header;
    const char* catalog;
    std::optional<PdfVersion> want;
  };
  // The catalog wins only when it is later, so 1.3 does not lower 1.7. With an unreadable header
  // the name /2.0 stands alone, but the string (1.5) is not a name and gives nothing.
  const Case cases[] = {
      {"%PDF-1.4", "<<>>", PdfVersion{1, 4}},
      {"%PDF-1.4", "<</Version /1.6>>", PdfVersion{1, 6}},
      {"%PDF-1.7", "<</Version /1.3>>", PdfVersion{1, 7}},
      {"%PDF-x", "<</Version /2.0>>", PdfVersion{2, 0}},
      {"%PDF-x", "<</Version (1.5)>>", std::nullopt},
  };
  for (const auto& c : cases) {
    testing::PdfBuilder b(c.header);
    b.Obj(1, c.catalog);
    auto doc = Document::ReadBytes(b.ClassicXref("/Root 1 0 R"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(DeclaredVersion(**doc), c.want) << c.header << " " << c.catalog;
  }
}

}  // namespace
}  // namespace brisven::pdfcore
