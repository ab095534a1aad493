#include "engine/pdfcore/validate/validate.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/interrupt.h"
#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/file/pdf_version.h"
#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/validate/page_tree_repair.h"

namespace brisven::pdfcore {
namespace {

std::string PageName(size_t i, Ref r) {
  return "page " + std::to_string(i + 1) + " (object " + std::to_string(r.num) + ")";
}

bool IsRectangle(Document& doc, const Object& v) {
  const Array* a = doc.Resolve(v).AsArray();
  if (a == nullptr || a->size() != 4) return false;
  for (const Object& n : *a) {
    if (!doc.Resolve(n).AsNumber()) return false;
  }
  return true;
}

// Page dictionaries given directly in /Kids cannot be addressed as pages;
// lenient mode moves each into an object of its own.
void MoveDirectKidsToObjects(Document& doc) {
  const Dict* catalog = doc.Catalog().AsDict();
  auto root = catalog ? catalog->Get("Pages").AsRef() : std::nullopt;
  if (!root) return;
  std::vector<Ref> pending{*root};
  std::set<Ref> seen;
  while (!pending.empty()) {
    const Ref r = pending.back();
    pending.pop_back();
    if (!seen.insert(r).second) continue;
    Object* node = doc.GetMutable(r);
    Dict* dict = node ? node->DictOf() : nullptr;
    Object* kids = dict ? dict->Find("Kids") : nullptr;
    if (kids && kids->kind() == Kind::Reference) kids = doc.GetMutable(*kids->AsRef());
    Array* list = kids ? kids->AsArray() : nullptr;
    if (list == nullptr) continue;
    for (Object& kid : *list) {
      if (kid.kind() == Kind::Dictionary) kid = Object::Reference(doc.Add(std::move(kid)));
      if (auto k = kid.AsRef()) pending.push_back(*k);
    }
  }
}

base::Status CheckPages(Document& doc) {
  auto pages = CollectPages(doc);
  if (!pages) return base::Fail(pages.error());
  for (size_t i = 0; i < pages->size(); ++i) {
    const Ref page = (*pages)[i];
    const Object& box = InheritedAttribute(doc, page, "MediaBox");
    if (!box.is_absent() && !IsRectangle(doc, box)) {
      return base::Fail(PageName(i, page) + ": /MediaBox is not a rectangle");
    }
    const Object& resources = doc.Resolve(InheritedAttribute(doc, page, "Resources"));
    if (!resources.is_absent() && resources.AsDict() == nullptr) {
      return base::Fail(PageName(i, page) + ": /Resources is not a dictionary");
    }
  }
  return {};
}

// The standard entries of an information dictionary that hold text.
constexpr std::string_view kInfoTextKeys[] = {"Author",  "CreationDate", "Creator", "Keywords",
                                              "ModDate", "Producer",     "Subject", "Title"};

// Lenient mode keeps a document whose information dictionary is unusable
// and drops the reference to it instead.
void CheckInfo(Document& doc, const Dict& catalog) {
  const Object& entry = doc.trailer().Get("Info");
  if (entry.is_absent()) return;
  const Dict* info = doc.Resolve(entry).AsDict();
  bool keep = info != nullptr;
  for (std::string_view key : kInfoTextKeys) {
    if (!keep) break;
    const Object& v = doc.Resolve(info->Get(key));
    if (!v.is_absent() && v.kind() != Kind::String && v.kind() != Kind::HexString) keep = false;
  }
  auto info_ref = entry.AsRef();
  auto metadata_ref = catalog.Get("Metadata").AsRef();
  if (info_ref && metadata_ref && info_ref->num == metadata_ref->num) keep = false;
  if (!keep) doc.trailer().Erase("Info");
}

// Adds the references `v` holds directly (inside its arrays and
// dictionaries, not through other objects) to `out`.
// `pending` is scratch space, passed in so that it is allocated once per
// walk rather than once per object.
void CollectRefs(const Object& v, std::vector<Ref>& out, std::vector<const Object*>& pending) {
  pending.assign(1, &v);
  while (!pending.empty()) {
    const Object* cur = pending.back();
    pending.pop_back();
    if (auto r = cur->AsRef()) {
      out.push_back(*r);
    } else if (const Array* a = cur->AsArray()) {
      for (const Object& item : *a) pending.push_back(&item);
    } else if (const Dict* d = cur->DictOf()) {
      for (const DictEntry& e : *d) pending.push_back(&e.value);
    }
  }
}

// Follows every reference reachable from `start`, which resolves the
// compressed objects on the way. Objects are looked at, not kept: a large
// document is not held parsed whole just to be validated.
base::Status WalkReachable(Document& doc, const Object& start, std::vector<bool>& seen) {
  std::vector<Ref> pending;
  std::vector<const Object*> scratch;
  const std::function<void(const Object&)> collect = [&pending, &scratch](const Object& v) {
    CollectRefs(v, pending, scratch);
  };
  collect(start);
  while (!pending.empty()) {
    const Ref r = pending.back();
    pending.pop_back();
    if (r.num > limits::kMaxObjectNumber) continue;  // no such object can exist
    if (r.num >= seen.size()) seen.resize(size_t{r.num} + 1, false);
    if (seen[r.num]) continue;
    seen[r.num] = true;
    // Each object is parsed (and its container decoded) on the way: a signal
    // is noticed per object.
    if (auto st = base::CheckInterrupted(); !st) return st;
    doc.Visit(r, collect);
  }
  return {};
}

}  // namespace

base::Status Validate(Document& doc) {
  const Object root = doc.trailer().Get("Root");
  if (root.is_absent()) return base::Fail("trailer has no /Root");
  const Dict* catalog = doc.Catalog().AsDict();
  if (catalog == nullptr) return base::Fail("document catalog is not a dictionary");
  MoveDirectKidsToObjects(doc);
  RepairPageTree(doc);
  if (auto s = CheckPages(doc); !s) return s;
  CheckInfo(doc, *doc.Catalog().AsDict());
  std::vector<bool> seen;
  if (auto s = WalkReachable(doc, root, seen); !s) return s;
  const Object info = doc.trailer().Get("Info");
  if (auto s = WalkReachable(doc, info, seen); !s) return s;
  return CheckFeatureVersions(doc);
}

namespace {

// Validates a document just read; `keep_visited` keeps what validation
// parses for a caller that reads every object afterwards.
base::Result<std::unique_ptr<Document>> Validated(base::Result<std::unique_ptr<Document>> doc,
                                                  bool keep_visited) {
  if (!doc) return doc;
  if (keep_visited) (*doc)->KeepVisited();
  if (auto s = Validate(**doc); !s) return base::Fail(s.error());
  return doc;
}

}  // namespace

base::Result<std::unique_ptr<Document>> OpenDocument(const std::string& path,
                                                     std::string_view password) {
  return Validated(Document::Read(path, password), false);
}

base::Result<std::unique_ptr<Document>> OpenDocumentHeld(const std::string& path,
                                                         std::string_view password) {
  return Validated(Document::Read(path, password), true);
}

base::Result<std::unique_ptr<Document>> OpenDocumentBytes(std::string bytes,
                                                          std::string_view password) {
  return Validated(Document::ReadBytes(std::move(bytes), password), false);
}

}  // namespace brisven::pdfcore
