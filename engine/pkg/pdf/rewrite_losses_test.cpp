/*
 * Runs RewriteLossWarnings over a table of signature flags, PDF/A claims and protections, and
 * compares the outcome as text. Messages flattens the returned warnings to one line each, so a
 * single string checks codes, wording, order and count together. An empty string stands for no
 * warnings.
 */
#include "engine/pkg/pdf/rewrite_losses.h"

#include <gtest/gtest.h>

namespace brisven::pdf {
namespace {

constexpr const char* kW014 = "Input declared PDF/A conformance, which the output no longer meets";

std::string Messages(const std::vector<receipt::Warning>& ws) {
  std::string out;
  for (const auto& w : ws) out += w.Code + ": " + w.Message + "\n";
  return out;
}

TEST(RewriteLossWarningsTest, Table) {
  using Claim = std::optional<pdfcore::PdfAClaim>;
  const Claim none;
  const Claim a1b = pdfcore::PdfAClaim{"1", "B"};
  // The lower-case "u" checks that the conformance letter is upper-cased: the message shows
  // PDF/A-2U.
  const Claim a2u = pdfcore::PdfAClaim{"2", "u"};
  // The part is not all digits, so the message names plain "PDF/A" and the newline never reaches
  // it.
  const Claim odd = pdfcore::PdfAClaim{"one\n", "B"};
  struct Case {
    bool signed_input;
    Claim pdfa;
    // Filled by position: rewrite, encryption, visible_label, label_embeds_fonts. Rows with three
    // values leave the last one false.
    Protections run;
    std::string want;
  };
  const std::string w013 = "W013: Input was digitally signed; its signatures are no longer valid\n";
  // Has no line end, unlike w013, because each case appends the claim name and causes first.
  const std::string w014 = std::string("W014: ") + kW014;
  const Case cases[] = {
      {false, none, {true, true, true}, ""},
      {true, none, {true, false, false}, w013},
      // Without a rewrite the output is the input's bytes: still signed.
      {true, none, {false, false, false}, ""},
      {true, a1b, {true, true, false}, w013 + w014 + " (PDF/A-1B): encryption\n"},
      {false,
       a1b,
       {true, false, true},
       w014 + " (PDF/A-1B): the visible label's unembedded Helvetica font, its transparency, its "
              "optional-content group\n"},
      {false,
       a2u,
       {true, true, true},
       w014 + " (PDF/A-2U): encryption, the visible label's unembedded Helvetica font\n"},
      {false, odd, {true, true, false}, w014 + " (PDF/A): encryption\n"},
      // A label drawn with embedded fonts breaks part 1 for its
      // transparency and group only, later parts not at all.
      {false,
       a1b,
       {true, false, true, true},
       w014 + " (PDF/A-1B): the visible label's transparency, its optional-content group\n"},
      {false, a2u, {true, false, true, true}, ""},
      {false, a2u, {true, true, true, true}, w014 + " (PDF/A-2U): encryption\n"},
      // Nothing that breaks the claim: no warning.
      {false, a1b, {true, false, false}, ""},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a mismatch.
    EXPECT_EQ(Messages(RewriteLossWarnings(c.signed_input, c.pdfa, c.run)), c.want);
  }
}

}  // namespace
}  // namespace brisven::pdf
