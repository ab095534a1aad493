/*
 * Rewrites stored PDF coordinates in place so that they agree with a page whose content has been
 * turned by a PageTurn. UncarriedPageData only reads a page and reports what would block the turn;
 * CarryPage does not repeat that test. CarryPage moves what hangs from one page and records the
 * turn in turned_, and CarryDestinations and CarryStructureBoxes then walk the catalog and look
 * target pages up in that record, so they do nothing until CarryPage has run. The walks share
 * visited_, which ends reference loops and keeps an object reached by two paths from moving twice.
 */
#include "engine/pdfcore/ops/upright_page_objects.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/pdfcore/ops/content_number.h"
#include "engine/pdfcore/ops/stamp_layout.h"

namespace brisven::pdfcore {
namespace {

// The annotation flag that keeps an annotation upright whatever the page's
// rotation.
constexpr int64_t kNoRotateFlag = 16;

struct XY {
  double x = 0, y = 0;
};

// Points multiply from the left, as PDF matrices expect. With a=0, b=-1, c=1, d=0, e=0, f=612, the
// quarter turn of a Letter page, (100, 500) lands on (500, 512).
XY Apply(const Matrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// Keeps the turn and drops the shift. A reader fits an appearance's box into /Rect wherever that
// box lies, so a shift would have no effect there.
Matrix LinearPart(const Matrix& m) { return {m.a, m.b, m.c, m.d, 0, 0}; }

// Two opposite corners are enough while the transform keeps upright boxes upright, as turns by
// multiples of 90 degrees do. The turn changes which corner is lower left, so FromCorners orders
// them again: [100 500 200 520] turned by 90 degrees gives (500, 512) and (520, 412), stored as
// [500 412 520 512].
PageBox Transform(const Matrix& m, const PageBox& b) {
  const XY p = Apply(m, b.x0, b.y0), q = Apply(m, b.x1, b.y1);
  return PageBox::FromCorners(p.x, p.y, q.x, q.y);
}

// Follows a reference first, and refuses infinities and NaN so that the callers' arithmetic starts
// from finite values.
std::optional<double> Number(Document& doc, const Object& v) {
  std::optional<double> n = doc.Resolve(v).AsNumber();
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// All or nothing: one item that is not a finite number rejects the whole list, so a caller cannot
// move half of it. An empty array gives an empty list, not nullopt.
std::optional<std::vector<double>> Numbers(Document& doc, const Object& v) {
  const Array* a = doc.Resolve(v).AsArray();
  if (a == nullptr) return std::nullopt;
  std::vector<double> out;
  for (const Object& item : *a) {
    std::optional<double> n = Number(doc, item);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// A missing key, a wrong length and a non-number all give nullopt, which the carrying code takes
// to mean "leave it alone".
std::optional<PageBox> ReadRect(Document& doc, const Object& v) {
  auto n = Numbers(doc, v);
  if (!n || n->size() != 4) return std::nullopt;
  return PageBox::FromCorners((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
}

Object RectObject(const PageBox& b) {
  return Object::MakeArray({ContentNumberObject(b.x0), ContentNumberObject(b.y0),
                            ContentNumberObject(b.x1), ContentNumberObject(b.y1)});
}

// Sets `key` of `dict`, when it holds a rectangle, to the rectangle moved by `m`.
void CarryRect(Document& doc, Dict& dict, std::string_view key, const Matrix& m) {
  // The key receives a new direct array. Where it held a reference, the array behind it stays as
  // it was, so a rectangle shared by two dictionaries is not moved once for each of them.
  if (std::optional<PageBox> r = ReadRect(doc, dict.Get(key))) {
    dict.Set(key, RectObject(Transform(m, *r)));
  }
}

// The same for a flat list of x y pairs; anything else stays as it is.
void CarryPoints(Document& doc, Dict& dict, std::string_view key, const Matrix& m) {
  Object* v = dict.Find(key);
  if (v == nullptr) return;
  auto n = Numbers(doc, *v);
  // An odd count cannot be x y pairs; rejecting it also keeps the read of i + 1 below inside the
  // list.
  if (!n || n->size() % 2 != 0) return;
  Array moved;
  for (size_t i = 0; i < n->size(); i += 2) {
    const XY p = Apply(m, (*n)[i], (*n)[i + 1]);
    moved.push_back(ContentNumberObject(p.x));
    moved.push_back(ContentNumberObject(p.y));
  }
  *v = Object::MakeArray(std::move(moved));
}

// A copy that the caller can change and store as a direct value, leaving a dictionary shared by
// reference untouched. Anything but a dictionary gives an empty one.
Dict DictCopy(Document& doc, const Object& v) {
  const Dict* d = doc.Resolve(v).AsDict();
  return d != nullptr ? *d : Dict();
}

// The dictionary in `slot` (direct, or the object it refers to) for change
// in place; null for anything else.
Dict* MutableDict(Document& doc, Object& slot) {
  // Leaves visited_ alone, unlike UprightPageObjects::Visit. The catalog is fetched this way
  // because both document walks need it, and a visited mark from the first would hide it from the
  // second.
  if (std::optional<Ref> r = slot.AsRef()) {
    Object* target = doc.GetMutable(*r);
    return target != nullptr ? target->AsDict() : nullptr;
  }
  return slot.AsDict();
}

}  // namespace

// Stops at the first hit, so the order of the tests decides which reason is reported when a page
// has several.
std::optional<std::string> UncarriedPageData(Document& doc, Ref page) {
  const Dict* dict = doc.Get(page).AsDict();
  if (dict == nullptr) return std::nullopt;
  if (dict->Has("Thumb")) return "a thumbnail image";
  if (const Array* viewports = doc.Resolve(dict->Get("VP")).AsArray()) {
    for (const Object& vp : *viewports) {
      const Dict* d = doc.Resolve(vp).AsDict();
      if (d != nullptr && d->Has("Measure")) return "a viewport with a measure";
    }
  }
  const Array* annots = doc.Resolve(dict->Get("Annots")).AsArray();
  if (annots == nullptr) return std::nullopt;
  for (const Object& entry : *annots) {
    const Dict* annot = doc.Resolve(entry).AsDict();
    if (annot == nullptr) continue;
    const Object& subtype = doc.Resolve(annot->Get("Subtype"));
    if (annot->Has("Measure")) return "an annotation with a measure";
    // Placed by fractions of the page's width and height, which trade
    // places as the page turns.
    if (annot->Has("FixedPrint")) return "a watermark annotation with a fixed print place";
    for (const char* live : {"3D", "RichMedia", "Movie", "Screen"}) {
      if (subtype.IsName(live)) return "a " + std::string(live) + " annotation";
    }
    const Dict* ap = doc.Resolve(annot->Get("AP")).AsDict();
    if (ap == nullptr) continue;
    for (const char* kind : {"N", "R", "D"}) {
      const Object& v = doc.Resolve(ap->Get(kind));
      // An appearance entry is either one stream or a dictionary of states such as /On and /Off.
      // Both are brought into one list so that a single loop tests them; a state that is no stream
      // is passed over.
      std::vector<const Object*> streams;
      if (v.kind() == Kind::Stream) {
        streams.push_back(&v);
      } else if (const Dict* states = v.AsDict()) {
        for (const DictEntry& e : *states) streams.push_back(&doc.Resolve(e.value));
      }
      for (const Object* s : streams) {
        // TurnedAppearance needs this box to build its wrapper and hands back an appearance
        // without one unturned, so a single such state is enough to report the page.
        if (s->kind() == Kind::Stream && !ReadRect(doc, s->AsStream()->dict.Get("BBox"))) {
          return "an appearance without a bounding box";
        }
      }
    }
  }
  return std::nullopt;
}

// Call it once per page and before the document walks. The boxes and viewports keep no mark of
// having moved, so a second call would turn them again.
void UprightPageObjects::CarryPage(Ref page, const PageTurn& turn) {
  turned_[page] = turn;
  Object* page_object = doc_.GetMutable(page);
  if (page_object == nullptr || page_object->AsDict() == nullptr) return;
  Dict& dict = *page_object->AsDict();
  const Matrix& m = turn.transform;
  // /MediaBox and /CropBox are not touched here.
  for (const char* key : {"BleedBox", "TrimBox", "ArtBox"}) CarryRect(doc_, dict, key, m);

  if (const Array* viewports = doc_.Resolve(dict.Get("VP")).AsArray()) {
    Array moved;
    for (const Object& vp : *viewports) {
      // Viewports are rebuilt as direct copies, so a viewport or /VP array that another page also
      // refers to keeps its old coordinates there.
      Dict d = DictCopy(doc_, vp);
      CarryRect(doc_, d, "BBox", m);
      moved.push_back(Object::MakeDict(std::move(d)));
    }
    dict.Set("VP", Object::MakeArray(std::move(moved)));
  }

  if (const Array* beads = doc_.Resolve(dict.Get("B")).AsArray()) {
    // The list is copied because MutableDict needs a slot it may change, while the page's array is
    // read as const. The move lands in the bead object behind the reference, not in the copy,
    // which is why entries that are not references are skipped.
    const Array list = *beads;
    for (Object bead : list) {
      std::optional<Ref> r = bead.AsRef();
      if (!r || !visited_.insert(*r).second) continue;
      if (Dict* d = MutableDict(doc_, bead)) CarryRect(doc_, *d, "R", m);
    }
  }

  Object* annots = dict.Find("Annots");
  if (annots == nullptr) return;
  Array* list = annots->AsArray();
  if (std::optional<Ref> r = annots->AsRef()) {
    Object* target = doc_.GetMutable(*r);
    list = target != nullptr ? target->AsArray() : nullptr;
  }
  if (list == nullptr) return;
  for (Object& entry : *list) {
    // Kept apart from visited_ because CarryDestinations must still visit the same annotations for
    // their links and actions. Carrying one twice would also wrap its wrapped appearance again and
    // turn it twice.
    if (std::optional<Ref> r = entry.AsRef(); r && !carried_annotations_.insert(*r).second) {
      continue;
    }
    if (Dict* annot = MutableDict(doc_, entry)) CarryAnnotation(*annot, turn);
  }
}

// The old rectangle is read before /Rect is overwritten, since both the NoRotate corner and the
// /RD insets are computed from it. Without a usable /Rect those two steps are skipped, while
// points, /MK and appearances are still handled for an annotation that turns.
void UprightPageObjects::CarryAnnotation(Dict& annot, const PageTurn& turn) {
  const Matrix& m = turn.transform;
  const std::optional<PageBox> rect = ReadRect(doc_, annot.Get("Rect"));
  const int64_t flags = doc_.Resolve(annot.Get("F")).AsInteger().value_or(0);
  if ((flags & kNoRotateFlag) != 0) {
    // Readers draw it upright from the upper-left corner of its rectangle.
    if (rect) {
      // For [100 700 120 720] the upper-left corner is (100, 720). A 90 degree turn sends it to
      // (720, 512), and the 20 by 20 box hangs from there as [720 492 740 512].
      const XY pin = Apply(m, rect->x0, rect->y1);
      annot.Set("Rect",
                RectObject(PageBox{pin.x, pin.y - rect->Height(), pin.x + rect->Width(), pin.y}));
    }
    // Appearances and /MK stay as they are too: the annotation was shown upright before, and a
    // turned appearance would now tilt it.
    return;
  }
  if (rect) {
    const PageBox moved = Transform(m, *rect);
    annot.Set("Rect", RectObject(moved));
    // /RD holds the insets from each edge, which trade places as it turns.
    if (auto rd = Numbers(doc_, annot.Get("RD")); rd && rd->size() == 4) {
      // The insets are turned by way of the inner rectangle they describe. With /Rect [100 500 200
      // 520] and /RD [1 2 3 4] the inner one is [101 502 197 516]; at 90 degrees it becomes [502
      // 415 516 511] inside [500 412 520 512], which gives [2 3 4 1].
      const PageBox inner = Transform(m, PageBox{rect->x0 + (*rd)[0], rect->y0 + (*rd)[1],
                                                 rect->x1 - (*rd)[2], rect->y1 - (*rd)[3]});
      annot.Set("RD", RectObject(PageBox{inner.x0 - moved.x0, inner.y0 - moved.y0,
                                         moved.x1 - inner.x1, moved.y1 - inner.y1}));
    }
  }
  // Points keep their order, unlike rectangle corners, so the start of a line stays its start.
  for (const char* key : {"QuadPoints", "L", "Vertices", "CL"}) CarryPoints(doc_, annot, key, m);
  // Lists of point lists: ink strokes, and the path segments (a moveto
  // pair, line pairs and curve triples) that may stand for /InkList,
  // /Vertices or the line's points.
  for (const char* key : {"InkList", "Path"}) {
    const Array* lists = doc_.Resolve(annot.Get(key)).AsArray();
    if (lists == nullptr) continue;
    Dict strokes;
    Array moved;
    for (const Object& stroke : *lists) {
      // A one-entry dictionary lets CarryPoints serve nested lists. A stroke that is not a list of
      // number pairs comes back out unchanged, so the outer array keeps its length and order.
      strokes.Set("S", stroke);
      CarryPoints(doc_, strokes, "S", m);
      moved.push_back(strokes.Get("S"));
    }
    annot.Set(key, Object::MakeArray(std::move(moved)));
  }

  // A widget without /MK gets one, because a missing /R counts as 0 and still has to turn back: 0
  // - 90 becomes 270.
  if (annot.Has("MK") || doc_.Resolve(annot.Get("Subtype")).IsName("Widget")) {
    // /MK /R turns the widget against the page; the page's turn now lies in
    // the content, so the widget turns back by as much.
    Dict mk = DictCopy(doc_, annot.Get("MK"));
    const int64_t r = doc_.Resolve(mk.Get("R")).AsInteger().value_or(0);
    // In C++ the remainder of a negative number is negative, so 360 is added; the second remainder
    // brings a sum of 360 back to 0, as for /R 90 on a page turned by 90.
    mk.Set("R", Object::Integer(((r - turn.degrees) % 360 + 360) % 360));
    annot.Set("MK", Object::MakeDict(std::move(mk)));
  }

  // A redaction's overlay is placed in its rectangle as an appearance is.
  if (const Object* overlay = annot.Find("RO");
      overlay != nullptr && doc_.Resolve(*overlay).kind() == Kind::Stream) {
    annot.Set("RO", TurnedAppearance(*overlay, turn));
  }
  if (doc_.Resolve(annot.Get("AP")).AsDict() == nullptr) return;
  // Worked on as a copy and stored directly, since the /AP dictionary may be an object that other
  // annotations refer to.
  Dict ap = DictCopy(doc_, annot.Get("AP"));
  for (const char* kind : {"N", "R", "D"}) {
    const Object* v = ap.Find(kind);
    if (v == nullptr) continue;
    const Object& resolved = doc_.Resolve(*v);
    if (resolved.kind() == Kind::Stream) {
      ap.Set(kind, TurnedAppearance(*v, turn));
    } else if (const Dict* states = resolved.AsDict()) {
      Dict turned;
      // State names are kept, so the annotation's /AS still selects the same state. The states go
      // into a new dictionary because the old one may be shared.
      for (const DictEntry& e : *states) turned.Set(e.name(), TurnedAppearance(e.value, turn));
      ap.Set(kind, Object::MakeDict(std::move(turned)));
    }
  }
  annot.Set("AP", Object::MakeDict(std::move(ap)));
}

// Readers fit an appearance's box, as its /Matrix places it, into /Rect.
// The rectangle has turned, so the appearance must turn with it: it is
// drawn by a new form that applies the turn, leaving the appearance itself
// (which other annotations may share) as it was.
Object UprightPageObjects::TurnedAppearance(const Object& appearance, const PageTurn& turn) {
  const std::optional<Ref> r = appearance.AsRef();
  // The wrapper draws the appearance by naming it in its /XObject resources, which takes a
  // reference. Anything else is returned as it came.
  if (!r) return appearance;
  // The degrees belong to the key because one appearance may be used on pages turned by different
  // amounts. Annotations that share an appearance and a turn share one wrapper.
  auto cached = turned_ap_.find({*r, turn.degrees});
  if (cached != turned_ap_.end()) return Object::Reference(cached->second);
  const Object& stream = doc_.Resolve(appearance);
  if (stream.kind() != Kind::Stream) return appearance;
  const Dict& dict = stream.AsStream()->dict;
  const std::optional<PageBox> bbox = ReadRect(doc_, dict.Get("BBox"));
  if (!bbox) return appearance;
  Matrix placed;
  // Without a usable /Matrix, `placed` stays the identity.
  if (auto n = Numbers(doc_, dict.Get("Matrix")); n && n->size() == 6) {
    placed = Matrix{(*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4], (*n)[5]};
  }
  const Matrix turn_only = LinearPart(turn.transform);
  // The wrapper clips to its /BBox, so the box has to lie where the appearance lands after its own
  // placement and the turn. [0 0 100 20] at 90 degrees gives [0 -100 20 0]; negative values do no
  // harm, as the reader fits the box into /Rect.
  const PageBox box = Transform(Then(placed, turn_only), *bbox);

  Dict xobjects;
  xobjects.Set("Ap", Object::Reference(*r));
  Dict resources;
  resources.Set("XObject", Object::MakeDict(std::move(xobjects)));
  Dict form;
  form.Set("Type", Object::Name("XObject"));
  form.Set("Subtype", Object::Name("Form"));
  form.Set("BBox", RectObject(box));
  form.Set("Resources", Object::MakeDict(std::move(resources)));
  const Matrix& t = turn_only;
  // The turn is applied in the content, so the form carries no /Matrix; having both would turn the
  // appearance twice. At 90 degrees the content is "q 0 -1 1 0 0 0 cm /Ap Do Q".
  const std::string content = "q " + FormatContentNumber(t.a) + " " + FormatContentNumber(t.b) +
                              " " + FormatContentNumber(t.c) + " " + FormatContentNumber(t.d) +
                              " 0 0 cm /Ap Do Q";
  const Ref wrapper = doc_.Add(Object::Stream(std::move(form), SharedBytes::Own(content)));
  turned_ap_.emplace(std::make_pair(*r, turn.degrees), wrapper);
  return Object::Reference(wrapper);
}

// `pages` has to include unturned pages as well, since a link on one may point into a turned page.
// Name each page once: direct actions in a page's own /AA carry no visited mark. The walks use
// stacks of slot pointers instead of recursion, so a long outline or deep tree does not deepen the
// call stack.
void UprightPageObjects::CarryDestinations(const std::vector<Ref>& pages) {
  if (turned_.empty()) return;
  Object* root_entry = doc_.trailer().Find("Root");
  Dict* catalog = root_entry != nullptr ? MutableDict(doc_, *root_entry) : nullptr;
  if (catalog == nullptr) return;
  // /OpenAction may be a bare destination array or an action; Carry tells them apart.
  if (Object* open = catalog->Find("OpenAction")) Carry(*open);
  if (Object* dests = catalog->Find("Dests")) {
    if (Dict* d = Visit(*dests)) d->ForEachValue([&](Object& v) { Carry(v); });
  }
  if (Object* names = catalog->Find("Names")) {
    Dict* n = Visit(*names);
    Object* tree = n != nullptr ? n->Find("Dests") : nullptr;
    std::vector<Object*> nodes;
    if (tree != nullptr) nodes.push_back(tree);
    while (!nodes.empty()) {
      Dict* node = Visit(*nodes.back());
      nodes.pop_back();
      if (node == nullptr) continue;
      if (Array* kids = MutableArray(node->Find("Kids"))) {
        for (Object& kid : *kids) nodes.push_back(&kid);
      }
      if (Array* entries = MutableArray(node->Find("Names"))) {
        // A name tree leaf alternates names and values, as in [(a) 5 0 R], so the values sit at
        // odd indexes.
        for (size_t i = 1; i < entries->size(); i += 2) Carry((*entries)[i]);
      }
    }
  }
  if (Object* outlines = catalog->Find("Outlines")) {
    Dict* root = Visit(*outlines);
    std::vector<Object*> items;
    if (root != nullptr && root->Find("First") != nullptr) items.push_back(root->Find("First"));
    while (!items.empty()) {
      Dict* item = Visit(*items.back());
      items.pop_back();
      if (item == nullptr) continue;
      if (Object* dest = item->Find("Dest")) Carry(*dest);
      if (Object* action = item->Find("A")) Carry(*action);
      // Items may point back at each other through /Next. The loop ends because Visit gives null
      // for a reference it has already seen.
      if (Object* next = item->Find("Next")) items.push_back(next);
      if (Object* first = item->Find("First")) items.push_back(first);
    }
  }
  CarryAdditionalActions(*catalog);
  // Annotations come before form fields because this loop also carries /Dest, which the field loop
  // does not look at. A widget visited there first would keep its /Dest unmoved.
  for (Ref page : pages) {
    Object* page_object = doc_.GetMutable(page);
    Dict* dict = page_object != nullptr ? page_object->AsDict() : nullptr;
    if (dict == nullptr) continue;
    CarryAdditionalActions(*dict);
    Array* annots = MutableArray(dict->Find("Annots"));
    if (annots == nullptr) continue;
    for (Object& entry : *annots) {
      // Visited, so an annotation listed twice, or reached again as a form
      // field, has its direct actions moved once.
      Dict* annot = Visit(entry);
      if (annot == nullptr) continue;
      if (Object* dest = annot->Find("Dest")) Carry(*dest);
      if (Object* action = annot->Find("A")) Carry(*action);
      CarryAdditionalActions(*annot);
    }
  }
  // Form fields that are not themselves widgets hold actions of their own.
  Object* form = catalog->Find("AcroForm");
  Dict* acro = form != nullptr ? Visit(*form) : nullptr;
  std::vector<Object*> fields;
  if (Array* list = acro != nullptr ? MutableArray(acro->Find("Fields")) : nullptr) {
    for (Object& f : *list) fields.push_back(&f);
  }
  while (!fields.empty()) {
    Dict* field = Visit(*fields.back());
    fields.pop_back();
    if (field == nullptr) continue;
    if (Object* action = field->Find("A")) Carry(*action);
    CarryAdditionalActions(*field);
    if (Array* kids = MutableArray(field->Find("Kids"))) {
      for (Object& kid : *kids) fields.push_back(&kid);
    }
  }
}

void UprightPageObjects::CarryAdditionalActions(Dict& owner) {
  Object* aa = owner.Find("AA");
  Dict* actions = aa != nullptr ? Visit(*aa) : nullptr;
  if (actions != nullptr) actions->ForEachValue([&](Object& v) { Carry(v); });
}

// Reads without marking anything in visited_, because CarryStructureBoxes still has to visit these
// elements; `seen` ends a loop of /P links instead.
std::optional<Ref> UprightPageObjects::ElementPage(Ref element) {
  // The element's own /Pg, else its nearest ancestor's; a kid on another
  // page makes the page ambiguous.
  std::optional<Ref> page;
  std::set<Ref> seen;
  for (std::optional<Ref> at = element; at && seen.insert(*at).second && !page;) {
    const Dict* d = doc_.Get(*at).AsDict();
    if (d == nullptr) return std::nullopt;
    page = d->Get("Pg").AsRef();
    at = d->Get("P").AsRef();
  }
  if (!page) return std::nullopt;
  // Not null here: a page can have been found only if the first round above read this element as a
  // dictionary.
  const Dict* d = doc_.Get(element).AsDict();
  const Object& k = doc_.Resolve(d->Get("K"));
  std::vector<const Object*> kids;
  if (const Array* list = k.AsArray()) {
    for (const Object& kid : *list) kids.push_back(&kid);
  } else {
    kids.push_back(&k);
  }
  for (const Object* kid : kids) {
    // A kid given as a number, or a dictionary without /Pg, names no page of its own and raises no
    // conflict. Only direct kids are looked at.
    const Dict* kd = doc_.Resolve(*kid).AsDict();
    std::optional<Ref> other = kd != nullptr ? kd->Get("Pg").AsRef() : std::nullopt;
    if (other && *other != *page) return std::nullopt;
  }
  return page;
}

// Walks down through /K and hands the page along, where ElementPage climbs through /P. An
// element's own /Pg overrides the inherited one for itself and everything below it.
void UprightPageObjects::CarryStructureBoxes() {
  if (turned_.empty()) return;
  Object* root_entry = doc_.trailer().Find("Root");
  Dict* catalog = root_entry != nullptr ? MutableDict(doc_, *root_entry) : nullptr;
  Object* root = catalog != nullptr ? catalog->Find("StructTreeRoot") : nullptr;
  if (root == nullptr) return;
  // Elements to look at, each with the page its nearest ancestor names.
  std::vector<std::pair<Object*, std::optional<Ref>>> elements = {{root, std::nullopt}};
  while (!elements.empty()) {
    // Copied out before the pop, which destroys the stack entry.
    auto [slot, inherited] = elements.back();
    elements.pop_back();
    Dict* element = Visit(*slot);
    if (element == nullptr) continue;
    std::optional<Ref> page = element->Get("Pg").AsRef();
    if (!page) page = inherited;
    auto turn = page ? turned_.find(*page) : turned_.end();
    if (turn != turned_.end()) {
      Object* attributes = element->Find("A");
      std::vector<Object*> owners;
      if (Array* list = attributes != nullptr ? MutableArray(attributes) : nullptr) {
        for (Object& a : *list) owners.push_back(&a);
      } else if (attributes != nullptr) {
        owners.push_back(attributes);
      }
      for (Object* owner : owners) {
        // An attribute list may hold revision numbers between its dictionaries; Visit returns null
        // for those.
        if (Dict* a = Visit(*owner)) CarryRect(doc_, *a, "BBox", turn->second.transform);
      }
    }
    Object* kids = element->Find("K");
    if (kids == nullptr) continue;
    if (Array* list = MutableArray(kids)) {
      for (Object& kid : *list) elements.push_back({&kid, page});
    } else {
      // Also reached when /K refers to an array already visited; Visit then returns null and the
      // branch ends.
      elements.push_back({kids, page});
    }
  }
}

// The reference is marked even if no dictionary lies behind it, so where a slot may hold an array,
// MutableArray has to be tried first. A direct dictionary is returned on every call; it is reached
// through its owner, whose own mark guards it.
Dict* UprightPageObjects::Visit(Object& v) {
  if (std::optional<Ref> r = v.AsRef()) {
    if (!visited_.insert(*r).second) return nullptr;
    Object* target = doc_.GetMutable(*r);
    return target != nullptr ? target->AsDict() : nullptr;
  }
  return v.AsDict();
}

Array* UprightPageObjects::MutableArray(Object* v) {
  if (v == nullptr) return nullptr;
  if (std::optional<Ref> r = v->AsRef()) {
    Object* target = doc_.GetMutable(*r);
    // Only an array counts as visited here: a reference to anything else is
    // still to be visited as what it is.
    if (target == nullptr || target->AsArray() == nullptr || !visited_.insert(*r).second) {
      return nullptr;
    }
    return target->AsArray();
  }
  return v->AsArray();
}

void UprightPageObjects::Carry(Object& slot) {
  Object* target = &slot;
  if (std::optional<Ref> r = slot.AsRef()) {
    // Marked before anything moves, so an action whose /Next leads back to itself ends here, and a
    // destination shared by several links moves once.
    if (!visited_.insert(*r).second) return;
    target = doc_.GetMutable(*r);
    if (target == nullptr) return;
  }
  if (Array* dest = target->AsArray()) {
    CarryExplicit(*dest);
    return;
  }
  Dict* dict = target->AsDict();
  if (dict == nullptr) return;
  // A destination dictionary, or an action: only GoTo points into the
  // document, and any action can lead to further ones.
  if (!dict->Has("S") || doc_.Resolve(dict->Get("S")).IsName("GoTo")) {
    // A /D that is a name or string passes through the call unchanged; its destination moves where
    // /Dests or the name tree holds it.
    if (Object* d = dict->Find("D")) Carry(*d);
  }
  // A structure destination names an element in place of the page; its
  // coordinates are in the space of the page the element is on.
  if (!dict->Has("S") || doc_.Resolve(dict->Get("S")).IsName("GoTo")) {
    Object* sd = dict->Find("SD");
    Array* dest = sd != nullptr ? MutableArray(sd) : nullptr;
    std::optional<Ref> element =
        dest != nullptr && !dest->empty() ? (*dest)[0].AsRef() : std::nullopt;
    std::optional<Ref> page = element ? ElementPage(*element) : std::nullopt;
    auto turn = page ? turned_.find(*page) : turned_.end();
    // CarryExplicit would not do here: the first entry is the element, which turned_ does not
    // know, so the page is looked up through ElementPage.
    if (turn != turned_.end()) CarryView(*dest, turn->second);
  }
  if (Object* next = dict->Find("Next")) {
    // Tried before Carry, which would take an array of actions for an explicit destination.
    if (Array* list = MutableArray(next)) {
      for (Object& action : *list) Carry(action);
    } else {
      Carry(*next);
    }
  }
}

// The size test guards the read of dest[0] on an empty array. A destination whose first entry is
// no reference to a turned page stays as it is.
void UprightPageObjects::CarryExplicit(Array& dest) {
  if (dest.size() < 2) return;
  const std::optional<Ref> page = dest[0].AsRef();
  auto it = page ? turned_.find(*page) : turned_.end();
  if (it != turned_.end()) CarryView(dest, it->second);
}

// Kinds without coordinates, such as /Fit, match no branch and stay unchanged.
void UprightPageObjects::CarryView(Array& dest, const PageTurn& turn) {
  if (dest.size() < 2) return;
  const Matrix& m = turn.transform;
  const bool across = turn.degrees != 180;  // x and y trade places
  auto arg = [&](size_t i) -> std::optional<double> {
    // A missing argument and a null one both give nullopt. In PDF they mean "keep the current
    // value", so that state has to survive the move.
    return i < dest.size() ? Number(doc_, dest[i]) : std::nullopt;
  };
  auto value = [](std::optional<double> v) { return v ? ContentNumberObject(*v) : Object::Null(); };
  const Object& kind = doc_.Resolve(dest[1]);
  if (kind.IsName("XYZ")) {
    const std::optional<double> left = arg(2), top = arg(3);
    std::optional<double> x, y;
    if (across) {
      // In a quarter turn a and d are 0, so the new x depends on the old top alone and the new y
      // on the old left. At 90 degrees left 100, top 500 gives (500, 512), and a null left makes
      // the new top null. The zoom in dest[4] is not touched.
      if (top) x = m.c * *top + m.e;
      if (left) y = m.b * *left + m.f;
    } else {
      if (left) x = m.a * *left + m.e;
      if (top) y = m.d * *top + m.f;
    }
    if (dest.size() < 4) dest.resize(4);
    dest[2] = value(x);
    dest[3] = value(y);
  } else if (kind.IsName("FitH") || kind.IsName("FitBH")) {
    // A line across the page at height `top`; turned a quarter, it runs
    // down the page.
    const std::optional<double> top = arg(2);
    if (dest.size() < 3) dest.resize(3);
    const bool bounded = kind.IsName("FitBH");
    if (across) {
      dest[1] = Object::Name(bounded ? "FitBV" : "FitV");
      // Top 700 becomes /FitV 700 at 90 degrees and /FitV 92 at 270, where x = 792 - 700.
      dest[2] = value(top ? std::optional<double>(m.c * *top + m.e) : std::nullopt);
    } else {
      dest[2] = value(top ? std::optional<double>(m.d * *top + m.f) : std::nullopt);
    }
  } else if (kind.IsName("FitV") || kind.IsName("FitBV")) {
    const std::optional<double> left = arg(2);
    if (dest.size() < 3) dest.resize(3);
    const bool bounded = kind.IsName("FitBV");
    if (across) {
      dest[1] = Object::Name(bounded ? "FitBH" : "FitH");
      dest[2] = value(left ? std::optional<double>(m.b * *left + m.f) : std::nullopt);
    } else {
      dest[2] = value(left ? std::optional<double>(m.a * *left + m.e) : std::nullopt);
    }
  } else if (kind.IsName("FitR")) {
    const std::optional<double> l = arg(2), b = arg(3), r = arg(4), t = arg(5);
    // All four edges are needed to turn the box, and having them proves that indexes 2 to 5 exist
    // for the writes below.
    if (!l || !b || !r || !t) return;
    const PageBox moved = Transform(m, PageBox::FromCorners(*l, *b, *r, *t));
    dest[2] = ContentNumberObject(moved.x0);
    dest[3] = ContentNumberObject(moved.y0);
    dest[4] = ContentNumberObject(moved.x1);
    dest[5] = ContentNumberObject(moved.y1);
  }
}

}  // namespace brisven::pdfcore
