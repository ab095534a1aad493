#include "engine/pdfcore/file/pdf_version.h"

#include <string>

#include "engine/pdfcore/unsupported.h"

namespace brisven::pdfcore {
namespace {

std::string Text(PdfVersion v) { return std::to_string(v.major) + "." + std::to_string(v.minor); }

base::Error Newer(std::string_view feature, PdfVersion since, PdfVersion declared) {
  return UnsupportedError("feature for PDF " + Text(declared) + ": " + std::string(feature) +
                          " (PDF " + Text(since) + ")");
}

}  // namespace

std::optional<PdfVersion> ParseVersion(std::string_view t) {
  if (t.size() != 3 || t[1] != '.' || t[0] < '1' || t[0] > '9' || t[2] < '0' || t[2] > '9') {
    return std::nullopt;
  }
  return PdfVersion{t[0] - '0', t[2] - '0'};
}

std::optional<PdfVersion> DeclaredVersion(Document& doc) {
  std::optional<PdfVersion> version = ParseVersion(doc.header_version());
  if (const Dict* catalog = doc.Catalog().AsDict()) {
    const Object& v = doc.Resolve(catalog->Get("Version"));
    if (v.kind() == Kind::Name) {
      auto declared = ParseVersion(v.bytes());
      if (declared && (!version || *declared > *version)) version = declared;
    }
  }
  return version;
}

base::Status CheckFeatureVersions(Document& doc) {
  auto declared = DeclaredVersion(doc);
  const Dict* catalog = doc.Catalog().AsDict();
  if (!declared || catalog == nullptr) return {};
  // Catalog entries that only exist since a later version. Files that use
  // them carry the matching header in practice; real files do mislabel
  // cross-reference streams, object streams and encryption revisions, so
  // those are not judged by the declared version.
  struct Feature {
    const char* key;
    const char* what;
    PdfVersion since;
  };
  constexpr Feature kFeatures[] = {
      {"Collection", "portable collections", {1, 7}},
      {"NeedsRendering", "dynamic XFA rendering", {1, 7}},
      {"Requirements", "viewer requirements", {1, 7}},
      {"DPartRoot", "document parts", {2, 0}},
  };
  for (const Feature& f : kFeatures) {
    if (*declared < f.since && catalog->Has(f.key)) {
      return base::Fail(Newer(std::string(f.what) + " (/" + f.key + ")", f.since, *declared));
    }
  }
  return {};
}

}  // namespace brisven::pdfcore
