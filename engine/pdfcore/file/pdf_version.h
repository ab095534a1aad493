// The PDF version a document declares, and the features it uses that a
// version older than the one that introduced them cannot have.
#pragma once

#include <compare>
#include <optional>
#include <string_view>

#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore {

struct PdfVersion {
  int major = 0;
  int minor = 0;
  friend auto operator<=>(const PdfVersion&, const PdfVersion&) = default;
};

// "1.7" and the like; nullopt for anything else.
std::optional<PdfVersion> ParseVersion(std::string_view text);

// The header's version, or the catalog's /Version when that is later;
// nullopt when neither can be read.
std::optional<PdfVersion> DeclaredVersion(Document& doc);

// An Unsupported error (unsupported.h) for the first feature the document
// uses that is newer than its declared version.
base::Status CheckFeatureVersions(Document& doc);

}  // namespace brisven::pdfcore
