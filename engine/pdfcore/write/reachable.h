// Which objects a rewrite keeps: those reachable from its roots.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore::write {

// Every object that `roots` lead to through references, in ascending
// object-number order, each once and under the generation its table entry
// has. References to free or missing objects, or with the wrong
// generation, lead nowhere. A stream's /Length is not followed: the writer
// replaces it with the direct length, so a separate length object is no
// longer needed. Resolves the compressed objects it reaches.
struct Reachable {
  std::vector<Ref> objects;
  // The highest object number any of them (or a root) refers to, whether
  // or not that object exists: a number a new object must not take, or a
  // dangling reference would come to point at it.
  uint32_t highest_referenced = 0;
};
// `found`, when given, sees each object as the walk reaches it.
using FoundObject = std::function<void(Ref, const Object&)>;
Reachable ReachableObjects(Document& doc, std::span<const Object* const> roots,
                           const FoundObject& found = nullptr);

}  // namespace brisven::pdfcore::write
