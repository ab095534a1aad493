#include "engine/pdfcore/write/optimize.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/interrupt.h"
#include "engine/pdfcore/syntax/serialize.h"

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
  // One pass over the entries: every dictionary of the document comes here,
  // and few hold any of the keys.
  for (const DictEntry& e : *d) {
    const std::string_view key = e.name();
    if (key != "FontFile" && key != "FontFile2" && key != "FontFile3") continue;
    if (auto r = e.value.AsRef()) out.insert(*r);
  }
}

// A hash of the first and last 4 KiB: streams of one size that differ
// almost always differ there already.
size_t Fingerprint(std::string_view data) {
  constexpr size_t kEdge = 4096;
  const std::hash<std::string_view> h;
  if (data.size() <= 2 * kEdge) return h(data);
  return h(data.substr(0, kEdge)) * 31 + h(data.substr(data.size() - kEdge));
}

Dict WithoutLength(const Dict& d) {
  Dict copy = d;
  copy.Erase("Length");
  return copy;
}

bool Mentions(const Object& v, const Remap& remap) {
  return AnyWithin(v, [&remap](const Object& x) {
    const auto r = x.AsRef();
    return r && remap.contains(*r);
  });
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

void MergeCandidates::Consider(Ref ref, const Object& value) {
  if (IsImage(value)) refs_.insert(ref);
  CollectFontFiles(value, refs_);
}

base::Result<size_t> MergeDuplicateResources(Document& doc, std::span<const Ref> reachable,
                                             const MergeCandidates& candidates) {
  // Group by dictionary and size first, then by a fingerprint of the first
  // and last few kilobytes, and compare whole bytes only within those: an
  // input without duplicates has next to none of its stream data read.
  std::map<std::string, std::vector<Ref>> groups;
  for (Ref r : candidates.refs()) {
    const Object& v = doc.Get(r);
    if (v.kind() != Kind::Stream) continue;
    std::string key = syntax::ToPdf(Object::MakeDict(WithoutLength(v.AsStream()->dict)));
    key += '#';
    key += std::to_string(v.AsStream()->data.size());
    groups[std::move(key)].push_back(r);
  }
  Remap remap;
  for (const auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    std::unordered_map<size_t, std::vector<Ref>> kept;
    for (Ref r : members) {
      // Whole streams are compared here: a signal is noticed per stream.
      if (auto st = base::CheckInterrupted(); !st) return std::unexpected(st.error());
      const std::string_view data = doc.Get(r).AsStream()->data.view();
      std::vector<Ref>& bucket = kept[Fingerprint(data)];
      auto same = std::find_if(bucket.begin(), bucket.end(), [&](Ref k) {
        const std::string_view other = doc.Get(k).AsStream()->data.view();
        return other == data;
      });
      if (same != bucket.end()) {
        remap[r] = *same;
      } else {
        bucket.push_back(r);
      }
    }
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
