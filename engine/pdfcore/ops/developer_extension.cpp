/*
 * Adds an Adobe entry to the catalog's /Extensions unless one for 1.7 at the wanted level is
 * there. The catalog and its extensions are edited in local copies, then stored back where the
 * catalog came from: its numbered object, or the trailer itself.
 */
#include "engine/pdfcore/ops/developer_extension.h"

#include <utility>

namespace brisven::pdfcore {
namespace {

bool AlreadyDeclares(const Object& adbe, int64_t level) {
  const Dict* d = adbe.AsDict();
  if (d == nullptr || !d->Get("BaseVersion").IsName("1.7")) return false;
  // An entry without an integer level counts as undeclared and gets replaced.
  const std::optional<int64_t> have = d->Get("ExtensionLevel").AsInteger();
  return have && *have >= level;
}

}  // namespace

void DeclareAdobeExtension(Document& doc, int64_t level) {
  const Object root = doc.trailer().Get("Root");
  const std::optional<Ref> catalog_ref = root.AsRef();
  Object catalog = catalog_ref ? doc.Get(*catalog_ref) : root;
  Dict* cat = catalog.AsDict();
  if (cat == nullptr) return;

  // Held directly from now on: an /Extensions object shared with something
  // else must not change under it.
  const Dict* current = doc.Resolve(cat->Get("Extensions")).AsDict();
  Dict extensions = current != nullptr ? *current : Dict();
  // Returns before anything is stored, so a sufficient entry leaves the document unchanged.
  if (AlreadyDeclares(doc.Resolve(extensions.Get("ADBE")), level)) return;
  Dict adbe;
  adbe.Set("BaseVersion", Object::Name("1.7"));
  adbe.Set("ExtensionLevel", Object::Integer(level));
  extensions.Set("ADBE", Object::MakeDict(std::move(adbe)));
  cat->Set("Extensions", Object::MakeDict(std::move(extensions)));

  if (catalog_ref) {
    doc.Set(*catalog_ref, std::move(catalog));
  } else {
    doc.trailer().Set("Root", std::move(catalog));
  }
}

}  // namespace brisven::pdfcore
