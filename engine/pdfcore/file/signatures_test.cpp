/*
 * Runs FindSignatures on small PDF files built in memory from lists of object bodies. Find numbers
 * the bodies from 1 and makes object 1 the root, so 3 0 R inside a case means its third string.
 * Two tables hold accepted and rejected layouts, and the last test builds /Parent chains that end
 * on either side of the depth limit.
 */
#include "engine/pdfcore/file/signatures.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/testing/pdf_builder.h"

namespace brisven::pdfcore {
namespace {

using testing::PdfBuilder;

constexpr const char* kSig = "<</Type /Sig /ByteRange [0 1 2 3] /Contents <0badc0de>>>";

std::vector<SignatureLocation> Find(const std::vector<std::string>& objects) {
  PdfBuilder b;
  for (size_t i = 0; i < objects.size(); ++i) b.Obj(static_cast<uint32_t>(i + 1), objects[i]);
  auto doc = Document::ReadBytes(b.ClassicXref("/Root 1 0 R"));
  // A file that cannot be read records a failure here, so the empty list returned below cannot
  // pass for a correct rejection.
  EXPECT_TRUE(doc) << doc.error().text();
  return doc ? FindSignatures(**doc) : std::vector<SignatureLocation>{};
}

SignatureLocation At(uint32_t num, std::vector<std::string> keys = {}) {
  return {Ref{num, 0}, std::move(keys)};
}

TEST(FindSignaturesTest, WhereSignaturesAreFound) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::vector<SignatureLocation> want;
  };
  // Results are compared element by element, so want must be in ascending order: owner 1 with its
  // keys comes before owner 2.
  const Case cases[] = {
      {"field in /Fields, /V by reference",
       {"<</Pages 5 0 R /AcroForm <</Fields [2 0 R]>>>>", "<</FT /Sig /V 3 0 R>>", kSig, "null",
        "<</Type /Pages /Kids []>>"},
       {At(3)}},
      {"/FT on the parent, direct /V on the kid",
       {"<</AcroForm <</Fields [2 0 R]>>>>", "<</FT /Sig /Kids [3 0 R]>>",
        std::string("<</Parent 2 0 R /V ") + kSig + ">>"},
       {At(3, {"V"})}},
      {"widget missing from /Fields, value on its parent",
       {"<</Pages 2 0 R /AcroForm <</Fields []>>>>", "<</Type /Pages /Kids [5 0 R]>>",
        "<</Subtype /Widget /Parent 4 0 R>>", "<</FT /Sig /V 6 0 R>>",
        "<</Type /Page /Parent 2 0 R /Annots [3 0 R]>>", kSig},
       {At(6)}},
      {"catalog /Perms, by reference and direct",
       {std::string("<</Perms <</DocMDP 2 0 R /UR3 ") + kSig + ">>>>", kSig},
       {At(1, {"Perms", "UR3"}), At(2)}},
      {"/Perms by reference holding a direct value",
       {"<</Perms 2 0 R>>", std::string("<</DocMDP ") + kSig + ">>"},
       {At(2, {"DocMDP"})}},
      {"timestamp dictionary as a field value",
       {"<</AcroForm <</Fields [2 0 R]>>>>", "<</FT /Sig /V 3 0 R>>",
        "<</Type /DocTimeStamp /ByteRange [0 1 2 3] /Contents <00>>>"},
       {At(3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.objects), c.want) << c.name;
}

TEST(FindSignaturesTest, LookalikesAreNotSignatures) {
  // Each case spoils one condition and keeps the rest plausible. The first annotation even has
  // both required keys, but it is no widget and no field value, so no pass reaches it.
  const std::vector<std::vector<std::string>> cases = {
      // Annotations with a stray /ByteRange or /Type /Sig.
      {"<</Pages 2 0 R>>", "<</Type /Pages /Kids [4 0 R]>>",
       "<</Subtype /FreeText /Type /Sig /ByteRange [0 1 2 3] /Contents (note)>>",
       "<</Type /Page /Parent 2 0 R /Annots [3 0 R]>>"},
      // A text field whose value looks like a signature.
      {"<</AcroForm <</Fields [2 0 R]>>>>", std::string("<</FT /Tx /V ") + kSig + ">>"},
      // A signature field whose value has no /Contents.
      {"<</AcroForm <</Fields [2 0 R]>>>>", "<</FT /Sig /V <</ByteRange [0 1 2 3]>>>>"},
      // A field given directly in /Fields cannot be located.
      {std::string("<</AcroForm <</Fields [<</FT /Sig /V ") + kSig + ">>]>>>>"},
      // A /Parent loop without /FT.
      {"<</AcroForm <</Fields [2 0 R]>>>>", std::string("<</Parent 3 0 R /V ") + kSig + ">>",
       "<</Parent 2 0 R>>"},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(Find(cases[i]).empty()) << "case " << i;
}

TEST(FindSignaturesTest, FieldTypeIsNotLookedUpPastTheDepthLimit) {
  // Field 2's /FT sits `levels` ancestors up a /Parent chain.
  auto chain = [](int levels) {
    std::vector<std::string> objects = {"<</AcroForm <</Fields [2 0 R]>>>>",
                                        std::string("<</Parent 3 0 R /V ") + kSig + ">>"};
    // Body i of this loop becomes object i + 2 and points to object i + 3. With levels 3, objects
    // 3 and 4 only pass the search on and object 5 holds /FT, three steps above field 2. With
    // levels 1 the loop adds nothing and object 3 holds it.
    for (int i = 1; i < levels; ++i) {
      objects.push_back("<</Parent " + std::to_string(i + 3) + " 0 R>>");
    }
    objects.push_back("<</FT /Sig>>");
    return objects;
  };
  // The lookup examines the field itself at depth 0 and then one ancestor per step up to the
  // limit, so /FT exactly at the limit is still found.
  EXPECT_EQ(Find(chain(limits::kMaxFieldTreeDepth)).size(), 1u);
  EXPECT_TRUE(Find(chain(limits::kMaxFieldTreeDepth + 1)).empty());
}

}  // namespace
}  // namespace brisven::pdfcore
