// What a secured output loses of its input however it is protected: every
// rewrite breaks the byte ranges signatures cover, and encryption or the
// visible label breaks a PDF/A conformance claim.
#pragma once

#include <optional>
#include <vector>

#include "engine/pdfcore/validate/pdfa_claim.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::pdf {

// What a run does to the document.
struct Protections {
  bool rewrite = false;  // any stage runs (without one the output is a byte copy)
  bool encryption = false;
  bool visible_label = false;  // unembedded Helvetica, transparency, optional content
  // The label is drawn with embedded fonts rather than Helvetica (its text
  // has a character Helvetica's encoding lacks).
  bool label_embeds_fonts = false;
};

// W013 when the input is signed and rewritten, then W014 when it claims
// PDF/A and a protection breaks the claim; the message names each one.
std::vector<receipt::Warning> RewriteLossWarnings(bool signed_input,
                                                  const std::optional<pdfcore::PdfAClaim>& pdfa,
                                                  Protections run);

}  // namespace brisven::pdf
