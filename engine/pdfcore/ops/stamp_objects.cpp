#include "engine/pdfcore/ops/stamp_objects.h"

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
  for (int hops = 0; v != nullptr && v->kind() == Kind::Reference; ++hops) {
    if (hops == limits::kMaxReferenceChain) return nullptr;
    v = doc.GetMutable(*v->AsRef());
  }
  return v != nullptr ? v->AsDict() : nullptr;
}

Array ArrayCopy(Document& doc, const Object& v) {
  const Array* a = doc.Resolve(v).AsArray();
  return a != nullptr ? *a : Array();
}

Dict DictCopy(Document& doc, const Object& v) {
  const Dict* d = doc.Resolve(v).AsDict();
  return d != nullptr ? *d : Dict();
}

}  // namespace

Ref StampObjects::ExtGState() {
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
  if (content_group_) return *content_group_;
  const Dict* props = doc_.Resolve(doc_.Catalog().AsDict()->Get("OCProperties")).AsDict();
  if (const Array* groups = props ? doc_.Resolve(props->Get("OCGs")).AsArray() : nullptr) {
    for (const Object& g : *groups) {
      if (g.AsRef() && doc_.Resolve(g).AsDict() != nullptr) {
        content_group_ = *g.AsRef();
        return *content_group_;
      }
    }
  }

  Dict usage;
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
  if (catalog == nullptr) return group;
  // Appending keeps every group and setting the document already had.
  Dict updated = DictCopy(doc_, catalog->Get("OCProperties"));
  Array groups = ArrayCopy(doc_, updated.Get("OCGs"));
  groups.push_back(Object::Reference(group));
  updated.Set("OCGs", Object::MakeArray(std::move(groups)));
  Dict config = DictCopy(doc_, updated.Get("D"));
  Array turned_on = ArrayCopy(doc_, config.Get("ON"));
  turned_on.push_back(Object::Reference(group));
  config.Set("ON", Object::MakeArray(std::move(turned_on)));
  updated.Set("D", Object::MakeDict(std::move(config)));
  MutableCatalog(doc_)->Set("OCProperties", Object::MakeDict(std::move(updated)));
  return group;
}

base::Result<Ref> StampObjects::AddForm(const StampForm& form) {
  auto packed = write::Deflate(form.content);
  if (!packed) return base::Fail(packed.error());
  Array procsets;
  for (const char* p : kStampProcSets) procsets.push_back(NameObject(p));
  Dict fonts;
  fonts.Set(kStampFontResource, Object::Reference(Font()));
  const Matrix& m = form.matrix;
  Dict dict = DictOf({
      {"Type", NameObject("XObject")},
      {"Subtype", NameObject("Form")},
      {"BBox",
       Object::MakeArray({ContentNumberObject(form.bbox[0]), ContentNumberObject(form.bbox[1]),
                          ContentNumberObject(form.bbox[2]), ContentNumberObject(form.bbox[3])})},
      {"Matrix", Object::MakeArray({ContentNumberObject(m.a), ContentNumberObject(m.b),
                                    ContentNumberObject(m.c), ContentNumberObject(m.d),
                                    ContentNumberObject(m.e), ContentNumberObject(m.f)})},
      {"Resources", Object::MakeDict(DictOf({
                        {"Font", Object::MakeDict(std::move(fonts))},
                        {"ProcSet", Object::MakeArray(std::move(procsets))},
                    }))},
      {"OC", Object::Reference(ContentGroup())},
      {"Filter", NameObject("FlateDecode")},
  });
  return doc_.Add(Object::Stream(std::move(dict), SharedBytes::Own(std::move(*packed))));
}

}  // namespace brisven::pdfcore
