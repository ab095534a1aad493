/*
 * Collects the places of a document's signature dictionaries in three passes: down the form's
 * field tree, up from page widgets to their ancestors, and across the entries of the catalog's
 * /Perms. The two field passes share seen_, so a field reached both ways is examined once. Hits
 * from all three go through Add into found_, a set that drops duplicates and yields the ascending
 * order the caller gets.
 */
#include "engine/pdfcore/file/signatures.h"

#include <set>
#include <utility>

#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {
namespace {

// Judges by the two keys and not by /Type, so a timestamp dictionary passes as well.
bool IsSignatureDict(const Object& v) {
  const Dict* d = v.AsDict();
  return d != nullptr && d->Has("ByteRange") && d->Has("Contents");
}

class SignatureFinder {
 public:
  explicit SignatureFinder(Document& doc) : doc_(doc) {}

  void FromFieldTree() {
    const Dict* catalog = doc_.Catalog().AsDict();
    const Dict* form = catalog ? doc_.Resolve(catalog->Get("AcroForm")).AsDict() : nullptr;
    const Array* fields = form ? doc_.Resolve(form->Get("Fields")).AsArray() : nullptr;
    if (fields == nullptr) return;
    std::vector<std::pair<Ref, int>> pending;
    for (const Object& f : *fields) {
      if (auto r = f.AsRef()) pending.emplace_back(*r, 0);
    }
    while (!pending.empty()) {
      auto [field, depth] = pending.back();
      pending.pop_back();
      // Marking the field before reading it ends /Kids loops and drops a field listed twice.
      if (!seen_.insert(field).second) continue;
      const Dict* node = doc_.Get(field).AsDict();
      if (node == nullptr) continue;
      Consider(field, node);
      // A field at the limit is still examined; its kids are left out.
      if (depth >= limits::kMaxFieldTreeDepth) continue;
      if (const Array* kids = doc_.Resolve(node->Get("Kids")).AsArray()) {
        for (const Object& k : *kids) {
          if (auto r = k.AsRef()) pending.emplace_back(*r, depth + 1);
        }
      }
    }
  }

  // A widget is the visible part of a field, or the field itself; the
  // field's value may sit on any of its ancestors.
  void FromWidgets() {
    auto pages = CollectPages(doc_);
    if (!pages) return;  // a broken page tree still leaves the field tree
    for (Ref page : *pages) {
      const Dict* p = doc_.Get(page).DictOf();
      const Array* annots = p ? doc_.Resolve(p->Get("Annots")).AsArray() : nullptr;
      if (annots == nullptr) continue;
      for (const Object& a : *annots) {
        auto r = a.AsRef();
        if (!r) continue;
        const Dict* annot = doc_.Get(*r).AsDict();
        if (annot == nullptr || !doc_.Resolve(annot->Get("Subtype")).IsName("Widget")) continue;
        Ref at = *r;
        for (int depth = 0; depth <= limits::kMaxFieldTreeDepth; ++depth) {
          // Widgets that share a parent climb through it once, and a /Parent loop ends here too.
          if (!seen_.insert(at).second) break;
          const Dict* node = doc_.Get(at).AsDict();
          if (node == nullptr) break;
          Consider(at, node);
          auto parent = node->Get("Parent").AsRef();
          if (!parent) break;
          at = *parent;
        }
      }
    }
  }

  void FromPerms() {
    auto root = doc_.trailer().Get("Root").AsRef();
    const Dict* catalog = doc_.Catalog().AsDict();
    if (!root || catalog == nullptr) return;
    const Object& entry = catalog->Get("Perms");
    Ref owner = *root;
    std::vector<std::string> keys;
    // keys is the path from owner. With /Perms direct in catalog object 1, a direct /UR3 is stored
    // as owner 1 with {Perms, UR3}; with /Perms 2 0 R it is owner 2 with {UR3}.
    if (auto r = entry.AsRef()) {
      owner = *r;
    } else {
      keys.push_back("Perms");
    }
    const Dict* perms = doc_.Resolve(entry).AsDict();
    if (perms == nullptr) return;
    for (const DictEntry& e : *perms) {
      keys.push_back(std::string(e.name()));
      Add(owner, keys, e.value);
      keys.pop_back();
    }
  }

  std::vector<SignatureLocation> Take() { return {found_.begin(), found_.end()}; }

 private:
  // A field's own /V, when the field is a signature field.
  void Consider(Ref field, const Dict* node) {
    const Object& value = node->Get("V");
    if (value.is_absent() || !doc_.Resolve(InheritedFieldType(field)).IsName("Sig")) return;
    Add(field, {"V"}, value);
  }

  // Walks up /Parent and returns the nearest /FT unresolved, or null when the chain ends, loops or
  // passes the limit. It needs its own visited set, since seen_ already holds the field by the
  // time Consider runs.
  const Object& InheritedFieldType(Ref field) {
    std::set<Ref> visited;
    Ref at = field;
    for (int depth = 0; depth <= limits::kMaxFieldTreeDepth; ++depth) {
      if (!visited.insert(at).second) break;
      const Dict* node = doc_.Get(at).AsDict();
      if (node == nullptr) break;
      if (const Object* ft = node->Find("FT")) return *ft;
      auto parent = node->Get("Parent").AsRef();
      if (!parent) break;
      at = *parent;
    }
    return Object::Null();
  }

  // `value` found in `owner` at `keys`: a signature dictionary given by
  // reference sits in its own object, a direct one where it was found.
  void Add(Ref owner, const std::vector<std::string>& keys, const Object& value) {
    if (auto r = value.AsRef()) {
      // A signature shared by a field and /Perms gives the same owner and empty keys both times,
      // so the set keeps one.
      if (IsSignatureDict(doc_.Get(*r))) found_.insert({*r, {}});
    } else if (IsSignatureDict(value)) {
      found_.insert({owner, keys});
    }
  }

  Document& doc_;
  std::set<Ref> seen_;
  std::set<SignatureLocation> found_;
};

}  // namespace

std::vector<SignatureLocation> FindSignatures(Document& doc) {
  SignatureFinder finder(doc);
  finder.FromFieldTree();
  finder.FromWidgets();
  finder.FromPerms();
  return finder.Take();
}

}  // namespace brisven::pdfcore
