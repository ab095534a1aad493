#include "engine/pdfcore/write/optimize.h"

#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace brisven::pdfcore::write {
namespace {

using Remap = std::map<Ref, Ref>;

bool IsImage(const Object& v) {
  return v.kind() == Kind::Stream && v.AsStream()->dict.Get("Subtype").IsName("Image");
}

// The font-file streams a font descriptor names.
void CollectFontFiles(const Object& v, std::set<Ref>& out) {
  const Dict* d = v.AsDict();
  if (d == nullptr) return;
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    if (auto r = d->Get(key).AsRef()) out.insert(*r);
  }
}

Dict WithoutLength(const Dict& d) {
  Dict copy = d;
  copy.Erase("Length");
  return copy;
}

bool Mentions(const Object& v, const Remap& remap) {
  switch (v.kind()) {
    case Kind::Reference:
      return remap.contains(*v.AsRef());
    case Kind::Array:
      for (const Object& item : *v.AsArray()) {
        if (Mentions(item, remap)) return true;
      }
      return false;
    case Kind::Dictionary:
    case Kind::Stream:
    case Kind::ObjectStream:
    case Kind::XRefStream:
      for (const DictEntry& e : *v.DictOf()) {
        if (Mentions(e.value, remap)) return true;
      }
      return false;
    default:
      return false;
  }
}

void Redirect(Object& v, const Remap& remap) {
  switch (v.kind()) {
    case Kind::Reference:
      if (auto it = remap.find(*v.AsRef()); it != remap.end()) v = Object::Reference(it->second);
      return;
    case Kind::Array:
      for (Object& item : *v.AsArray()) Redirect(item, remap);
      return;
    case Kind::Dictionary:
    case Kind::Stream:
    case Kind::ObjectStream:
    case Kind::XRefStream: {
      Dict* d = v.DictOf();
      std::vector<std::string> keys;
      for (const DictEntry& e : *d) {
        if (Mentions(e.value, remap)) keys.emplace_back(e.name());
      }
      for (const std::string& k : keys) Redirect(*d->Find(k), remap);
      return;
    }
    default:
      return;
  }
}

}  // namespace

bool EraseCatalogEntry(Document& doc, std::string_view key) {
  Object* root = doc.trailer().Find("Root");
  if (root == nullptr) return false;
  if (auto r = root->AsRef()) {
    const Object& catalog = doc.Get(*r);
    if (catalog.AsDict() == nullptr || !catalog.AsDict()->Has(key)) return false;
    Object copy = catalog;
    copy.AsDict()->Erase(key);
    doc.Set(*r, std::move(copy));
    return true;
  }
  Dict* direct = root->AsDict();
  return direct != nullptr && direct->Erase(key);
}

bool DropPieceInfo(Document& doc) { return EraseCatalogEntry(doc, "PieceInfo"); }

size_t MergeDuplicateResources(Document& doc, std::span<const Ref> reachable) {
  std::set<Ref> candidates;
  for (Ref r : reachable) {
    const Object& v = doc.Get(r);
    if (IsImage(v)) candidates.insert(r);
    CollectFontFiles(v, candidates);
  }

  // Bucket by a hash of bytes and dictionary, then compare exactly.
  std::unordered_map<size_t, std::vector<Ref>> buckets;
  Remap remap;
  for (Ref r : candidates) {
    const Object& v = doc.Get(r);
    if (v.kind() != Kind::Stream) continue;
    const StreamRep& s = *v.AsStream();
    const Dict dict = WithoutLength(s.dict);
    size_t h = std::hash<std::string_view>{}(s.data.view()) * 31 + dict.size();
    std::vector<Ref>& bucket = buckets[h];
    bool merged = false;
    for (Ref keep : bucket) {
      const StreamRep& k = *doc.Get(keep).AsStream();
      if (k.data.view() == s.data.view() && WithoutLength(k.dict) == dict) {
        remap[r] = keep;
        merged = true;
        break;
      }
    }
    if (!merged) bucket.push_back(r);
  }
  if (remap.empty()) return 0;

  for (Ref r : reachable) {
    if (remap.contains(r)) continue;
    const Object& v = doc.Get(r);
    if (!Mentions(v, remap)) continue;
    Object copy = v;
    Redirect(copy, remap);
    doc.Set(r, std::move(copy));
  }
  return remap.size();
}

}  // namespace brisven::pdfcore::write
