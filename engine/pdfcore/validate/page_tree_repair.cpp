#include "engine/pdfcore/validate/page_tree_repair.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/pdfcore/file/revisions.h"
#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {
namespace {

// US Letter, in points: the box of a rebuilt page when no page has one.
constexpr int64_t kLetterWidth = 612;
constexpr int64_t kLetterHeight = 792;

bool IsInnerNode(const Dict& node) { return node.Has("Kids") || node.Get("Type").IsName("Pages"); }

// A kid a tree can hold: a reference to a dictionary (a stream's will do,
// as for CollectPages) or a direct value that CollectPages judges itself.
bool IsReadableKid(Document& doc, const Object& kid) {
  if (kid.is_absent()) return false;
  auto r = kid.AsRef();
  return !r || doc.Get(*r).DictOf() != nullptr;
}

// The catalog for change in place, through a chain of references.
Dict* MutableCatalog(Document& doc) {
  Object* at = doc.trailer().Find("Root");
  for (int hops = 0; at != nullptr && hops <= limits::kMaxReferenceChain; ++hops) {
    auto r = at->AsRef();
    if (!r) return at->AsDict();
    at = doc.GetMutable(*r);
  }
  return nullptr;
}

// The /Kids array of node `r`, for change in place (it may be an object of
// its own).
Array* MutableKids(Document& doc, Ref r) {
  Object* node = doc.GetMutable(r);
  Dict* dict = node ? node->DictOf() : nullptr;
  Object* kids = dict ? dict->Find("Kids") : nullptr;
  if (kids && kids->kind() == Kind::Reference) kids = doc.GetMutable(*kids->AsRef());
  return kids ? kids->AsArray() : nullptr;
}

struct KidsSurvey {
  size_t unreadable = 0;  // entries that refer to nothing readable
  bool any_page = false;  // some readable entry is a page
};

// Looks at (and with `drop`, drops) the unreadable kids of every inner node
// reachable from `root`.
KidsSurvey SurveyKids(Document& doc, Ref root, bool drop) {
  KidsSurvey survey;
  std::vector<Ref> pending{root};
  std::set<Ref> seen;
  while (!pending.empty()) {
    const Ref r = pending.back();
    pending.pop_back();
    if (!seen.insert(r).second) continue;
    const Dict* node = doc.Get(r).DictOf();
    if (node == nullptr) continue;
    if (!IsInnerNode(*node)) {
      survey.any_page = true;
      continue;
    }
    const Array* kids = doc.Resolve(node->Get("Kids")).AsArray();
    if (kids == nullptr) continue;
    const size_t unreadable = static_cast<size_t>(std::count_if(
        kids->begin(), kids->end(), [&](const Object& k) { return !IsReadableKid(doc, k); }));
    if (unreadable != 0 && drop) {
      Array* list = MutableKids(doc, r);
      if (list == nullptr) continue;
      std::erase_if(*list, [&](const Object& k) { return !IsReadableKid(doc, k); });
      kids = list;
    }
    survey.unreadable += unreadable;
    for (const Object& kid : *kids) {
      if (auto k = kid.AsRef()) pending.push_back(*k);
    }
  }
  return survey;
}

// The pages below `r`, setting /Count on every inner node on the way;
// nullopt for a loop or a tree deeper than the limit.
std::optional<int64_t> Recount(Document& doc, Ref r, std::map<Ref, int64_t>& counted,
                               std::set<Ref>& on_path) {
  if (auto it = counted.find(r); it != counted.end()) return it->second;
  const Dict* node = doc.Get(r).DictOf();
  if (node == nullptr) return 0;
  if (!IsInnerNode(*node)) return 1;
  if (on_path.count(r) != 0 || on_path.size() >= static_cast<size_t>(limits::kMaxPageTreeDepth)) {
    return std::nullopt;
  }
  on_path.insert(r);
  int64_t total = 0;
  if (const Array* kids = doc.Resolve(node->Get("Kids")).AsArray()) {
    std::vector<Ref> refs;
    for (const Object& kid : *kids) {
      if (auto k = kid.AsRef()) refs.push_back(*k);
    }
    for (Ref k : refs) {
      auto below = Recount(doc, k, counted, on_path);
      // A tree that shares subtrees can claim more pages than any count holds.
      if (!below || __builtin_add_overflow(total, *below, &total)) return std::nullopt;
    }
  }
  on_path.erase(r);
  doc.GetMutable(r)->DictOf()->Set("Count", Object::Integer(total));
  counted[r] = total;
  return total;
}

std::optional<std::array<double, 4>> Rectangle(Document& doc, const Object& v) {
  const Array* a = doc.Resolve(v).AsArray();
  if (a == nullptr || a->size() != 4) return std::nullopt;
  std::array<double, 4> box{};
  for (size_t i = 0; i < 4; ++i) {
    auto n = doc.Resolve((*a)[i]).AsNumber();
    if (!n) return std::nullopt;
    box[i] = *n;
  }
  return box;
}

// The in-use page objects of the table, in object-number order.
std::vector<Ref> OrphanCandidates(Document& doc) {
  std::vector<Ref> pages;
  std::vector<Ref> compressed;
  for (size_t i = 0; i < doc.entry_count(); ++i) {
    doc.VisitEntry(i, [&](const EntryView& e) {
      if (e.free) return;
      if (e.value->kind() == Kind::Compressed) {
        compressed.push_back({e.num, e.gen});
      } else if (const Dict* d = e.value->AsDict(); d && d->Get("Type").IsName("Page")) {
        pages.push_back({e.num, e.gen});
      }
    });
  }
  for (Ref r : compressed) {
    doc.Visit(r, [&](const Object& v) {
      if (const Dict* d = v.AsDict(); d && d->Get("Type").IsName("Page")) pages.push_back(r);
    });
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// The /MediaBox most pages have, as the first of them writes it; on a tie
// the one met first in object order; US Letter when no page has one.
Object CommonMediaBox(Document& doc, const std::vector<Ref>& pages) {
  std::map<std::array<double, 4>, std::pair<size_t, size_t>> seen;  // box: count, first page
  for (size_t i = 0; i < pages.size(); ++i) {
    const Dict* page = doc.Get(pages[i]).AsDict();
    auto box = page ? Rectangle(doc, page->Get("MediaBox")) : std::nullopt;
    if (box) seen.try_emplace(*box, 0, i).first->second.first++;
  }
  std::optional<std::pair<size_t, size_t>> best;
  for (const auto& [box, tally] : seen) {
    if (!best || tally.first > best->first ||
        (tally.first == best->first && tally.second < best->second)) {
      best = tally;
    }
  }
  if (!best) {
    return Object::MakeArray({Object::Integer(0), Object::Integer(0), Object::Integer(kLetterWidth),
                              Object::Integer(kLetterHeight)});
  }
  return doc.Resolve(doc.Get(pages[best->second]).AsDict()->Get("MediaBox"));
}

// Whether the file has more than one revision, or bytes after its last
// one that begin an update, or a section that names an earlier one: then
// an update may have freed some of its page objects.
bool SeveralRevisions(std::string_view data) {
  if (ShowsUpdates(data)) return true;
  auto scan = ScanRevisions(data);
  return !scan || scan->ends.size() > 1 || scan->unfinished_update;
}

void RebuildFromOrphans(Document& doc) {
  const std::vector<Ref> pages = OrphanCandidates(doc);
  Dict* catalog = MutableCatalog(doc);
  if (pages.empty() || catalog == nullptr) return;
  // A table rebuilt by scanning holds the last definition of every object in
  // the file and no free entries; in a file of one revision that is every
  // page there is, but after updates it would bring back the pages they
  // removed (perhaps redacted). No tree then, as the file gave none.
  if (doc.xref_rebuilt() && SeveralRevisions(doc.file_data())) {
    doc.repairs().page_tree_left_lost = true;
    return;
  }
  const Object box = CommonMediaBox(doc, pages);

  Array kids;
  for (Ref r : pages) kids.push_back(Object::Reference(r));
  Dict root;
  root.Set("Type", Object::Name("Pages"));
  root.Set("Kids", Object::MakeArray(std::move(kids)));
  root.Set("Count", Object::Integer(static_cast<int64_t>(pages.size())));
  const Ref root_ref = doc.Add(Object::MakeDict(std::move(root)));

  for (Ref r : pages) {
    Dict* page = doc.GetMutable(r)->AsDict();
    page->Set("Parent", Object::Reference(root_ref));
    if (!page->Has("MediaBox")) page->Set("MediaBox", box);
    if (!page->Has("Resources")) page->Set("Resources", Object::MakeDict(Dict()));
    doc.repairs().page_tree_rebuilt_from.push_back(r.num);
  }
  catalog->Set("Pages", Object::Reference(root_ref));
}

}  // namespace

void RepairPageTree(Document& doc) {
  const Dict* catalog = doc.Catalog().AsDict();
  if (catalog == nullptr) return;
  const Object& entry = catalog->Get("Pages");
  const Dict* tree = doc.Resolve(entry).DictOf();
  if (tree == nullptr || !IsInnerNode(*tree)) {
    RebuildFromOrphans(doc);
    return;
  }
  auto root = entry.AsRef();
  if (!root) return;
  // A tree with no readable page left would be an empty document, which
  // many readers refuse; such a tree is kept as it is.
  const KidsSurvey survey = SurveyKids(doc, *root, false);
  if (survey.unreadable == 0 || !survey.any_page) return;
  const size_t dropped = SurveyKids(doc, *root, true).unreadable;
  std::map<Ref, int64_t> counted;
  std::set<Ref> on_path;
  auto pages = Recount(doc, *root, counted, on_path);
  doc.repairs().dropped_page_entries += dropped;
  doc.repairs().listed_page_entries += dropped + static_cast<size_t>(pages.value_or(0));
}

}  // namespace brisven::pdfcore
