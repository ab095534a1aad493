/*
 * Walks the page tree down from the catalog to list the pages, and climbs /Parent links up from a
 * page to find an attribute. The walk down keeps its own stack instead of recursing: enter sorts a
 * node into page or inner node, and the loop takes the top frame's kids one by one. The climb does
 * not depend on an earlier walk, so it has loop and depth guards of its own.
 */
#include "engine/pdfcore/file/pages.h"

#include <set>
#include <string>

#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {
namespace {

std::string Obj(Ref r) { return "object " + std::to_string(r.num); }

}  // namespace

base::Result<std::vector<Ref>> CollectPages(Document& doc) {
  const Dict* catalog = doc.Catalog().AsDict();
  if (catalog == nullptr) return base::Fail("document catalog is not a dictionary");
  std::vector<Ref> pages;
  // A page tree that is missing, or a reference to nothing, holds no pages.
  const Object& root_entry = catalog->Get("Pages");
  // Tested before AsRef, since an absent entry is no reference and would end as an error.
  if (doc.Resolve(root_entry).is_absent()) return pages;
  auto root = root_entry.AsRef();
  if (!root) return base::Fail("document catalog's /Pages is not a reference");

  struct Frame {
    Ref node;
    const Array* kids;
    size_t next;
  };
  std::vector<Frame> stack;
  // Holds just the nodes now on the stack, so a loop is caught while a node shared by two branches
  // is walked twice.
  std::set<Ref> on_path;

  // Enters `r`: a page goes to the list, an inner node onto the stack.
  auto enter = [&](Ref r) -> base::Status {
    const Dict* node = doc.Get(r).DictOf();  // a stream in the tree still has its dictionary
    if (node == nullptr) return base::Fail("page tree " + Obj(r) + " is not a dictionary");
    const Object& kids = doc.Resolve(node->Get("Kids"));
    // A /Type /Pages node without /Kids is an empty inner node, not a page.
    if (kids.is_absent() && !node->Get("Type").IsName("Pages")) {
      pages.push_back(r);
      return {};
    }
    if (on_path.count(r) != 0) return base::Fail("page tree loop at " + Obj(r));
    // Pages have returned above, so only inner nodes count towards the depth.
    if (stack.size() >= static_cast<size_t>(limits::kMaxPageTreeDepth)) {
      return base::Fail("page tree deeper than " + std::to_string(limits::kMaxPageTreeDepth) +
                        " levels");
    }
    const Array* list = kids.AsArray();
    if (list == nullptr && !kids.is_absent()) {
      return base::Fail("page tree " + Obj(r) + " has /Kids that is not an array");
    }
    on_path.insert(r);
    stack.push_back({r, list, 0});
    return {};
  };

  if (auto s = enter(*root); !s) return base::Fail(s.error());
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.kids == nullptr || top.next >= top.kids->size()) {
      on_path.erase(top.node);
      stack.pop_back();
      continue;
    }
    // next moves on before enter runs, because the push_back in enter can reallocate the stack and
    // end the life of top.
    const Object& kid = (*top.kids)[top.next++];
    if (auto r = kid.AsRef()) {
      if (doc.Get(*r).is_absent()) continue;
      if (auto s = enter(*r); !s) return base::Fail(s.error());
    } else if (!kid.is_absent()) {
      return base::Fail("page tree " + Obj(top.node) + " has a kid that is not a reference");
    }
  }
  return pages;
}

const Object& InheritedAttribute(Document& doc, Ref page, std::string_view key) {
  std::set<Ref> seen;
  Ref at = page;
  // Looks at the page and up to kMaxPageTreeDepth ancestors, the most that CollectPages lets a
  // page have.
  for (int depth = 0; depth <= limits::kMaxPageTreeDepth; ++depth) {
    if (!seen.insert(at).second) break;
    const Dict* node = doc.Get(at).DictOf();
    if (node == nullptr) break;
    // Returned as stored, so a reference is left for the caller to resolve.
    if (const Object* v = node->Find(key)) return *v;
    auto parent = node->Get("Parent").AsRef();
    if (!parent) break;
    at = *parent;
  }
  return Object::Null();
}

}  // namespace brisven::pdfcore
