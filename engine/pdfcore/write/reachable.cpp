#include "engine/pdfcore/write/reachable.h"

#include <algorithm>

#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore::write {

Reachable ReachableObjects(Document& doc, std::span<const Object* const> roots) {
  Reachable result;
  std::vector<Ref>& found = result.objects;
  std::vector<bool> seen;
  // An explicit stack: reference chains can be as long as the document.
  std::vector<const Object*> pending(roots.begin(), roots.end());
  // Reading a stream object touches the mapping at both ends of its data.
  while (!pending.empty()) {
    const Object* v = pending.back();
    pending.pop_back();
    switch (v->kind()) {
      case Kind::Reference: {
        const Ref r = *v->AsRef();
        if (r.num == 0 || r.num > limits::kMaxObjectNumber) break;
        result.highest_referenced = std::max(result.highest_referenced, r.num);
        if (r.num < seen.size() && seen[r.num]) break;
        const Object& target = doc.Get(r);
        if (target.is_absent()) break;
        if (r.num >= seen.size()) seen.resize(size_t{r.num} + 1, false);
        seen[r.num] = true;
        found.push_back(r);
        pending.push_back(&target);
        break;
      }
      case Kind::Array:
        for (const Object& item : *v->AsArray()) pending.push_back(&item);
        break;
      case Kind::Dictionary:
        for (const DictEntry& e : *v->AsDict()) pending.push_back(&e.value);
        break;
      case Kind::Stream:
      case Kind::ObjectStream:
      case Kind::XRefStream:
        for (const DictEntry& e : v->AsStream()->dict) {
          if (e.name() != "Length") pending.push_back(&e.value);
        }
        break;
      default:
        break;
    }
  }
  std::sort(found.begin(), found.end());
  return result;
}

}  // namespace brisven::pdfcore::write
