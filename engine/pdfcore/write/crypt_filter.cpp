/*
 * Copies a stream's dictionary and rebuilds its filter chain and parameter list side by side
 * without the /Crypt slots. Indirect filters and parameters are resolved for inspection, but kept
 * slots are copied unresolved.
 */
#include "engine/pdfcore/write/crypt_filter.h"

#include <utility>

namespace brisven::pdfcore::write {

std::optional<Dict> WithoutCryptFilter(Document& doc, const Dict& stream_dict) {
  const Object& filter = doc.Resolve(stream_dict.Get("Filter"));
  const Object& parms = doc.Resolve(stream_dict.Get("DecodeParms"));
  Dict out = stream_dict;
  if (filter.IsName("Crypt")) {
    out.Erase("Filter");
    out.Erase("DecodeParms");
    return out;
  }
  // A missing filter or a single name other than /Crypt ends here as unchanged.
  const Array* chain = filter.AsArray();
  if (chain == nullptr) return std::nullopt;
  const Array* parm_list = parms.AsArray();
  Array filters, kept_parms;
  bool found = false;
  for (size_t i = 0; i < chain->size(); ++i) {
    const bool crypt = doc.Resolve((*chain)[i]).IsName("Crypt");
    found = found || crypt;
    if (crypt) continue;
    filters.push_back((*chain)[i]);
    // A parameter list shorter than the chain has no slot to copy for the later filters.
    if (parm_list != nullptr && i < parm_list->size()) kept_parms.push_back((*parm_list)[i]);
  }
  if (!found) return std::nullopt;
  const bool none_left = filters.empty();
  // A null value counts as no key.
  out.Set("Filter", none_left ? Object() : Object::MakeArray(std::move(filters)));
  // Parameters that are not a list did not belong to any one filter of a
  // chain; they stay as they were.
  if (none_left) {
    out.Erase("DecodeParms");
  } else if (parm_list != nullptr) {
    out.Set("DecodeParms",
            kept_parms.empty() ? Object() : Object::MakeArray(std::move(kept_parms)));
  }
  return out;
}

}  // namespace brisven::pdfcore::write
