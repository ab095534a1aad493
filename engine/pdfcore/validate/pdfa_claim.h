// The PDF/A conformance a document claims for itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore {

struct PdfAClaim {
  std::string part;         // as declared, white space trimmed: "1", "2"...
  std::string conformance;  // "A", "B", "U"...; empty when not declared
};

// The claim in an XMP packet: the pdfaid:part property of the PDF/A
// identification schema, written as an attribute or as an element, under
// any prefix bound to the schema's namespace. Values are cut to a few
// characters: they are shown, never interpreted beyond that.
std::optional<PdfAClaim> PdfAClaimInXmp(std::string_view xmp);

// The claim in the catalog's /Metadata stream. An /OutputIntents entry is
// no claim: many ordinary files carry one.
std::optional<PdfAClaim> DeclaredPdfA(Document& doc);

}  // namespace brisven::pdfcore
