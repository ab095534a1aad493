/*
 * Prepares single pages for a stamp: it works out the box and rotation a page is displayed with,
 * adds the stamp's entries to a copy of the page's resources, and puts streams around its content.
 * Page dictionaries are edited in place, while the resources and content arrays they lead to are
 * copied and replaced. StampResources and PageContentWrapper remember what earlier calls made, so
 * pages share new objects only when they go through the same instance.
 */
#include "engine/pdfcore/ops/stamp_page.h"

#include <cmath>
#include <optional>
#include <vector>

#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/ops/content_number.h"
#include "engine/pdfcore/ops/page_rotation.h"
#include "engine/pdfcore/ops/stamp_layout.h"
#include "engine/pdfcore/write/deflate.h"

namespace brisven::pdfcore {
namespace {

// Both pointers are dereferenced unchecked, so `page` must name an existing object that is a
// dictionary.
Dict& PageDict(Document& doc, Ref page) { return *doc.GetMutable(page)->DictOf(); }

// Gives nothing unless the entry is an array of exactly four finite numbers, so that the caller
// can go on to the next box.
std::optional<PageBox> ReadBox(Document& doc, Ref page, std::string_view key) {
  const Array* a = doc.Resolve(InheritedAttribute(doc, page, key)).AsArray();
  if (a == nullptr || a->size() != 4) return std::nullopt;
  double v[4];
  for (size_t i = 0; i < 4; ++i) {
    std::optional<double> n = doc.Resolve((*a)[i]).AsNumber();
    if (!n || !std::isfinite(*n)) return std::nullopt;
    v[i] = *n;
  }
  return PageBox::FromCorners(v[0], v[1], v[2], v[3]);
}

Object BoxArray(const PageBox& b) {
  return Object::MakeArray({ContentNumberObject(b.x0), ContentNumberObject(b.y0),
                            ContentNumberObject(b.x1), ContentNumberObject(b.y1)});
}

// The rotation in effect, as 0, 90, 180 or 270; 0 for a value that is not
// a whole multiple of 90, which readers do not agree on and we leave alone.
int EffectiveRotation(Document& doc, Ref page) {
  std::optional<double> r = doc.Resolve(InheritedAttribute(doc, page, "Rotate")).AsNumber();
  // The size test is negated so that NaN fails it too, and it keeps the value well inside the
  // int64_t range for the cast below. 90.0 passes; 90.5 gives 0.
  if (!r || !(std::abs(*r) < 1e15) || *r != std::trunc(*r)) return 0;
  return NormalizeRotate(static_cast<int64_t>(*r)).value_or(0);
}

// A copy of the dictionary `v` leads to; empty for anything else.
Dict DictCopy(Document& doc, const Object& v) {
  const Dict* d = doc.Resolve(v).AsDict();
  return d != nullptr ? *d : Dict();
}

// Adds `name_prefix`N -> `target` to the category `category` of `resources`.
std::string AddEntry(Document& doc, Dict& resources, std::string_view category,
                     std::string_view name_prefix, Ref target) {
  // The category is copied even when it is held by reference, and goes back as a direct
  // dictionary. An /XObject of 7 0 R with Fm0 and Fm1 becomes a new dictionary with Fm2 added.
  Dict entries = DictCopy(doc, resources.Get(category));
  std::string name =
      FirstFreeResourceName(name_prefix, [&](std::string_view n) { return entries.Has(n); });
  entries.Set(name, Object::Reference(target));
  resources.Set(category, Object::MakeDict(std::move(entries)));
  return name;
}

}  // namespace

UprightPage DisplayedPage(Document& doc, Ref page) {
  std::optional<PageBox> box = ReadBox(doc, page, "CropBox");
  if (!box) box = ReadBox(doc, page, "MediaBox");
  if (!box) box = kDefaultPageBox;
  const int degrees = EffectiveRotation(doc, page);
  if (degrees == 0) return {*box, Matrix{}, 0};
  const Unrotation un = UnrotatePage(*box, degrees);
  return {un.box, un.content, degrees};
}

UprightPage MakePageUpright(Document& doc, Ref page) {
  return MakePageUpright(doc, page, DisplayedPage(doc, page));
}

// `shown` must be taken before the page is changed: afterwards the page reads as unrotated and the
// transform is lost. The caller has to put the transform in front of the content.
UprightPage MakePageUpright(Document& doc, Ref page, const UprightPage& shown) {
  if (shown.degrees == 0) return shown;
  const PageBox& box = shown.box;
  Dict& dict = PageDict(doc, page);
  dict.Set("MediaBox", BoxArray(box));
  dict.Set("CropBox", BoxArray(box));
  // Goes before the check below, so that a rotation still found there can only be inherited.
  dict.Erase("Rotate");
  // An ancestor's /Rotate would still apply to the page.
  if (EffectiveRotation(doc, page) != 0) PageDict(doc, page).Set("Rotate", Object::Integer(0));
  return shown;
}

double PageUserUnit(Document& doc, Ref page) {
  std::optional<double> unit = doc.Resolve(PageDict(doc, page).Get("UserUnit")).AsNumber();
  return unit && std::isfinite(*unit) && *unit > 0 ? *unit : 1;
}

StampNames StampResources::Add(Ref page, Ref ext_gstate, Ref form) {
  const Object& source = InheritedAttribute(doc_, page, "Resources");
  const std::optional<Ref> source_ref = source.AsRef();
  if (source_ref) {
    // The key is the old reference, whether the page names it itself or inherits it. On a hit the
    // names were chosen against that same old object, so they hold here too.
    auto it = shared_.find({*source_ref, form});
    if (it != shared_.end()) {
      PageDict(doc_, page).Set("Resources", Object::Reference(it->second.resources));
      return it->second.names;
    }
  }

  Dict resources = DictCopy(doc_, source);
  StampNames names;
  names.ext_gstate = AddEntry(doc_, resources, "ExtGState", "GS", ext_gstate);
  names.form = AddEntry(doc_, resources, "XObject", "Fm", form);
  // Direct resources have no reference to be looked up by, so such a page gets a direct copy of
  // its own.
  if (source_ref) {
    const Ref fresh = doc_.Add(Object::MakeDict(std::move(resources)));
    shared_.emplace(std::make_pair(*source_ref, form), Shared{fresh, names});
    PageDict(doc_, page).Set("Resources", Object::Reference(fresh));
  } else {
    PageDict(doc_, page).Set("Resources", Object::MakeDict(std::move(resources)));
  }
  return names;
}

base::Result<Ref> PageContentWrapper::StreamOf(std::string_view content) {
  if (auto it = streams_.find(content); it != streams_.end()) return it->second;
  auto packed = write::Deflate(content);
  if (!packed) return base::Fail(packed.error());
  Dict dict;
  dict.Set("Filter", Object::Name("FlateDecode"));
  const Ref ref = doc_.Add(Object::Stream(std::move(dict), SharedBytes::Own(std::move(*packed))));
  streams_.emplace(std::string(content), ref);
  return ref;
}

base::Status PageContentWrapper::Wrap(Ref page, std::string_view prefix, std::string_view suffix) {
  // Both streams are made before the page is touched, so a failure leaves its /Contents as it was.
  auto head = StreamOf(prefix);
  if (!head) return base::Fail(head.error());
  auto tail = StreamOf(suffix);
  if (!tail) return base::Fail(tail.error());

  // The page's own entries, whatever they hold: a stream by reference, or
  // an array of them (direct, or itself by reference, perhaps shared with
  // other pages, so it is copied rather than changed). Anything else is no
  // content.
  const Object& entry = PageDict(doc_, page).Get("Contents");
  const Object& resolved = doc_.Resolve(entry);
  Array streams;
  if (const Array* list = resolved.AsArray()) {
    streams.reserve(list->size() + 2);
    streams.push_back(Object::Reference(*head));
    streams.insert(streams.end(), list->begin(), list->end());
  } else {
    streams.reserve(3);
    streams.push_back(Object::Reference(*head));
    // The reference is kept, not the stream it leads to, since a PDF stream has to be an indirect
    // object.
    if (resolved.kind() == Kind::Stream && entry.kind() == Kind::Reference)
      streams.push_back(entry);
  }
  streams.push_back(Object::Reference(*tail));
  PageDict(doc_, page).Set("Contents", Object::MakeArray(std::move(streams)));
  return {};
}

}  // namespace brisven::pdfcore
