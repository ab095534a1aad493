/*
 * Builds the PDF objects a stamp needs inside a document: graphics state, font, optional-content
 * group, form resources and the form stream. AddForm is where they meet, since it compresses the
 * content and links the stream to its resources and group. The shared objects are made on first
 * use and their references kept, so several forms in one document reuse them. Making the group
 * also edits the document's catalog, so that its existing layer settings keep the stamp visible.
 */
#include "engine/pdfcore/ops/stamp_objects.h"

#include <optional>
#include <set>
#include <string>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/ops/content_number.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/write/deflate.h"

namespace brisven::pdfcore {
namespace {

Object NameObject(const char* name) { return Object::Name(name); }

Dict DictOf(std::initializer_list<std::pair<const char*, Object>> entries) {
  Dict d;
  for (const auto& [key, value] : entries) d.Set(key, value);
  return d;
}

Dict* MutableCatalog(Document& doc) {
  Object* v = doc.trailer().Find("Root");
  // Follows a chain of references up to a fixed limit, so a loop of references ends in null. Null
  // also comes back when the root is absent or not a dictionary.
  for (int hops = 0; v != nullptr && v->kind() == Kind::Reference; ++hops) {
    if (hops == limits::kMaxReferenceChain) return nullptr;
    v = doc.GetMutable(*v->AsRef());
  }
  return v != nullptr ? v->AsDict() : nullptr;
}

Array ArrayCopy(Document& doc, const Object& v) {
  // Anything that doesn't resolve to an array counts as empty. The caller gets its own copy, so
  // changing it leaves the document's array alone.
  const Array* a = doc.Resolve(v).AsArray();
  return a != nullptr ? *a : Array();
}

Dict DictCopy(Document& doc, const Object& v) {
  const Dict* d = doc.Resolve(v).AsDict();
  return d != nullptr ? *d : Dict();
}

// `list` (an array, or anything else as an empty one) with `group` added.
Object Appended(Document& doc, const Object& list, Ref group) {
  // The result is written in place of the old entry, so an array the document holds by reference
  // is not itself changed. No check for duplicates is made; the group has just been created, so no
  // list can hold it yet.
  Array items = ArrayCopy(doc, list);
  items.push_back(Object::Reference(group));
  return Object::MakeArray(std::move(items));
}

// A configuration that shows `group` whatever its base state says.
Dict ShowingGroup(Document& doc, const Object& config, Ref group) {
  Dict shown = DictCopy(doc, config);
  // Only /ON is changed; the configuration's other entries are carried over.
  shown.Set("ON", Appended(doc, shown.Get("ON"), group));
  return shown;
}

// The document's optional-content properties with the stamp's own group
// added so that no layer setting of the document can hide it: on in the
// default configuration and in every alternate one, locked in the default,
// and left out of /Order so viewers list no switch for it. The document's
// own groups stay as they were.
Dict RegisterWithExistingLayers(Document& doc, const Object& properties, Ref group) {
  Dict updated = DictCopy(doc, properties);
  updated.Set("OCGs", Appended(doc, updated.Get("OCGs"), group));
  // Taken as a copy before the loop below rewrites any referenced configuration, so a default that
  // is also listed in /Configs gets the group once in each place.
  Dict defaults = ShowingGroup(doc, updated.Get("D"), group);
  defaults.Set("Locked", Appended(doc, defaults.Get("Locked"), group));
  updated.Set("D", Object::MakeDict(std::move(defaults)));

  const Array* configs = doc.Resolve(updated.Get("Configs")).AsArray();
  if (configs == nullptr) return updated;
  // The loop replaces objects in the document, so it walks a copy and not the array that `configs`
  // points to.
  Array shown_configs = *configs;
  std::set<Ref> done;  // a configuration listed twice still gets the group once
  for (Object& config : shown_configs) {
    const std::optional<Ref> ref = config.AsRef();
    if (!ref) {
      // A configuration written directly in the array has no object of its own, so it is replaced
      // inside the copied array.
      if (config.AsDict() != nullptr) config = Object::MakeDict(ShowingGroup(doc, config, group));
      continue;
    }
    // Entries that aren't dictionaries are left as they are. With the same reference listed twice,
    // the second insert fails and the object isn't extended again.
    if (doc.Resolve(config).AsDict() == nullptr || !done.insert(*ref).second) continue;
    Dict shown = ShowingGroup(doc, config, group);
    // Rewritten under its own reference, so the array entry and anything else pointing to that
    // object see the change.
    doc.Set(*ref, Object::MakeDict(std::move(shown)));
  }
  updated.Set("Configs", Object::MakeArray(std::move(shown_configs)));
  return updated;
}

}  // namespace

Ref StampObjects::ExtGState() {
  // CA applies to strokes and ca to fills, so both carry the opacity and outlined text fades
  // evenly.
  if (!ext_gstate_) {
    ext_gstate_ = doc_.Add(Object::MakeDict(DictOf({
        {"Type", NameObject("ExtGState")},
        {"CA", Object::Real(opacity_)},
        {"ca", Object::Real(opacity_)},
    })));
  }
  return *ext_gstate_;
}

Ref StampObjects::Font() {
  // Helvetica is a standard font, so no font file is embedded. The encoding must match the bytes
  // in StampLine::text.
  if (!font_) {
    font_ = doc_.Add(Object::MakeDict(DictOf({
        {"Type", NameObject("Font")},
        {"Subtype", NameObject("Type1")},
        {"BaseFont", NameObject("Helvetica")},
        {"Encoding", NameObject("WinAnsiEncoding")},
    })));
  }
  return *font_;
}

Ref StampObjects::ContentGroup() {
  // Returning early also keeps the catalog from being registered with twice.
  if (content_group_) return *content_group_;
  Dict usage;
  // The usage entries mark the group as foreground page content and ask for it to be on when
  // viewed, printed or exported.
  usage.Set("PageElement", Object::MakeDict(DictOf({{"Subtype", NameObject("FG")}})));
  usage.Set("View", Object::MakeDict(DictOf({{"ViewState", NameObject("ON")}})));
  usage.Set("Print", Object::MakeDict(DictOf({{"PrintState", NameObject("ON")}})));
  usage.Set("Export", Object::MakeDict(DictOf({{"ExportState", NameObject("ON")}})));
  const Ref group = doc_.Add(Object::MakeDict(DictOf({
      {"Type", NameObject("OCG")},
      {"Name", Object::String(syntax::EscapeLiteral(kStampContentGroupName))},
      {"Usage", Object::MakeDict(std::move(usage))},
  })));
  content_group_ = group;

  Dict* catalog = MutableCatalog(doc_);
  // Without a usable catalog the group object is still returned, and no layer properties are
  // written.
  if (catalog == nullptr) return group;
  Dict updated;
  // Properties that are absent or not a dictionary are replaced by a minimal set holding just this
  // group.
  if (doc_.Resolve(catalog->Get("OCProperties")).AsDict() == nullptr) {
    updated.Set("OCGs", Object::MakeArray({Object::Reference(group)}));
    updated.Set("D",
                Object::MakeDict(DictOf({{"ON", Object::MakeArray({Object::Reference(group)})}})));
  } else {
    updated = RegisterWithExistingLayers(doc_, catalog->Get("OCProperties"), group);
  }
  // Registering can replace objects the catalog pointer was read through.
  if (Dict* now = MutableCatalog(doc_))
    now->Set("OCProperties", Object::MakeDict(std::move(updated)));
  return group;
}

Ref StampObjects::FormResources(const std::vector<std::pair<std::string, Ref>>& fonts) {
  // The key is the whole list of names and references in order, so the same fonts in another order
  // get a separate dictionary.
  if (auto it = form_resources_.find(fonts); it != form_resources_.end()) return it->second;
  Array procsets;
  for (const char* p : kStampProcSets) procsets.push_back(NameObject(p));
  Dict font_resources;
  // An empty list means the Helvetica path. Otherwise the names must be those the content selects
  // with Tf, as EmbeddedFontResource gives them.
  if (fonts.empty()) font_resources.Set(kStampFontResource, Object::Reference(Font()));
  for (const auto& [name, ref] : fonts) font_resources.Set(name, Object::Reference(ref));
  Dict resources;
  resources.Set("Font", Object::MakeDict(std::move(font_resources)));
  resources.Set("ProcSet", Object::MakeArray(std::move(procsets)));
  const Ref ref = doc_.Add(Object::MakeDict(std::move(resources)));
  form_resources_.emplace(fonts, ref);
  return ref;
}

base::Result<Ref> StampObjects::AddForm(const StampForm& form,
                                        const std::vector<std::pair<std::string, Ref>>& fonts) {
  // Compressing comes first, so a failure returns before this call has added anything to the
  // document.
  auto packed = write::Deflate(form.content);
  if (!packed) return base::Fail(packed.error());
  const Matrix& m = form.matrix;
  Dict dict;
  dict.Set("Type", NameObject("XObject"));
  dict.Set("Subtype", NameObject("Form"));
  dict.Set("BBox", Object::MakeArray(
                       {ContentNumberObject(form.bbox[0]), ContentNumberObject(form.bbox[1]),
                        ContentNumberObject(form.bbox[2]), ContentNumberObject(form.bbox[3])}));
  dict.Set("Matrix", Object::MakeArray({ContentNumberObject(m.a), ContentNumberObject(m.b),
                                        ContentNumberObject(m.c), ContentNumberObject(m.d),
                                        ContentNumberObject(m.e), ContentNumberObject(m.f)}));
  dict.Set("Resources", Object::Reference(FormResources(fonts)));
  // Ties the form's visibility to the group. The first call here also registers the group with the
  // catalog.
  dict.Set("OC", Object::Reference(ContentGroup()));
  dict.Set("Filter", NameObject("FlateDecode"));
  // The compressed bytes are moved into the stream, so `packed` must not be read afterwards.
  return doc_.Add(Object::Stream(std::move(dict), SharedBytes::Own(std::move(*packed))));
}

}  // namespace brisven::pdfcore
