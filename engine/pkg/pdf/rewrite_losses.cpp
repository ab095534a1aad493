#include "engine/pkg/pdf/rewrite_losses.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/pkg/receipt/codes.h"

namespace brisven::pdf {
namespace {

bool AllOf(const std::string& s, int (*is)(int)) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
}

// "PDF/A-1B" from the claim; only its digits and letters are shown, so a
// forged value cannot put arbitrary text into the receipt.
std::string ClaimName(const pdfcore::PdfAClaim& claim) {
  if (!AllOf(claim.part, std::isdigit) || claim.part.size() > 2) return "PDF/A";
  std::string name = "PDF/A-" + claim.part;
  if (AllOf(claim.conformance, std::isalpha) && claim.conformance.size() <= 2) {
    for (char c : claim.conformance)
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

}  // namespace

std::vector<receipt::Warning> RewriteLossWarnings(bool signed_input,
                                                  const std::optional<pdfcore::PdfAClaim>& pdfa,
                                                  Protections run) {
  std::vector<receipt::Warning> out;
  if (signed_input && run.rewrite)
    out.push_back({receipt::code::kSignaturesInvalidated,
                   receipt::WarningMessage(receipt::code::kSignaturesInvalidated)});
  if (!pdfa || (!run.encryption && !run.visible_label)) return out;
  // A label in embedded fonts keeps a claim of part 2 or later.
  if (!run.encryption && run.label_embeds_fonts && pdfa->part != "1") return out;
  std::vector<std::string> causes;
  // The standard forbids encryption at every part.
  if (run.encryption) causes.push_back("encryption");
  if (run.visible_label) {
    // Every part requires embedded fonts; part 1 also forbids transparency
    // and optional content, which later parts allow.
    std::vector<std::string> label;
    if (!run.label_embeds_fonts) label.push_back("the visible label's unembedded Helvetica font");
    if (pdfa->part == "1") {
      label.push_back(run.label_embeds_fonts ? "the visible label's transparency"
                                             : "its transparency");
      label.push_back("its optional-content group");
    }
    causes.insert(causes.end(), label.begin(), label.end());
  }
  std::string message = receipt::WarningMessage(receipt::code::kPdfaConformanceLost) + " (" +
                        ClaimName(*pdfa) + "): ";
  for (size_t i = 0; i < causes.size(); ++i) message += (i > 0 ? ", " : "") + causes[i];
  out.push_back({receipt::code::kPdfaConformanceLost, std::move(message)});
  return out;
}

}  // namespace brisven::pdf
