// What else lives in the coordinate space of a page that is turned upright:
// its annotations, its bleed, trim and art boxes, its article beads and
// viewports, and every destination in the document that points into it.
// All of it is carried through the same transform as the page's content,
// so it shows and works where it did before.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/ops/geometry.h"

namespace brisven::pdfcore {

// The transform and clockwise turn (90, 180 or 270) a page was made upright
// with.
struct PageTurn {
  Matrix transform;
  int degrees = 0;
};

// The first thing on the page that lives in its coordinate space and that
// turning the page upright could not carry faithfully, named for a message;
// nullopt when everything can be carried. Such a page keeps its /Rotate:
// a viewport or annotation with a /Measure coordinate system, a watermark
// annotation's /FixedPrint placement, a /Thumb image, a 3D, RichMedia,
// Movie or Screen annotation (the viewer draws their live content in the
// page's own orientation), and an appearance stream without a usable /BBox.
std::optional<std::string> UncarriedPageData(Document& doc, Ref page);

class UprightPageObjects {
 public:
  explicit UprightPageObjects(Document& doc) : doc_(doc) {}

  // Carries the page's own objects: /BleedBox, /TrimBox, /ArtBox, /VP
  // /BBox, the /R of its beads (/B), and its annotations' /Rect, /RD,
  // /QuadPoints, /L, /Vertices, /CL, /InkList, /Path, the placement of their
  // appearances and redaction overlays (/RO), and a widget's /MK /R. An
  // annotation with the NoRotate flag keeps its size and upright display,
  // pinned at its upper-left corner as it was seen.
  void CarryPage(Ref page, const PageTurn& turn);

  // Carries every explicit destination that targets a page passed to
  // CarryPage: the catalog's /OpenAction, /Dests and /Names /Dests, the
  // outline, the /Dest and GoTo actions of every page's annotations, and
  // the additional actions (/AA) of the catalog, pages, annotations and
  // form fields; and structure destinations (/SD) whose element lies on
  // one such page.
  void CarryDestinations(const std::vector<Ref>& pages);

  // Carries the /BBox of layout attributes of the structure elements whose
  // page (/Pg, own or an ancestor's) was passed to CarryPage.
  void CarryStructureBoxes();

 private:
  void CarryAnnotation(Dict& annot, const PageTurn& turn);
  Object TurnedAppearance(const Object& appearance, const PageTurn& turn);
  // Carries the destination or action in `slot` (direct or referred to),
  // and the actions that follow it.
  void Carry(Object& slot);
  void CarryExplicit(Array& dest);
  // Moves the view of an explicit or structure destination by `turn`.
  void CarryView(Array& dest, const PageTurn& turn);
  // Carries each action of the owner's /AA.
  void CarryAdditionalActions(Dict& owner);
  // The one page a structure element lies on; nullopt when it has none or
  // its content spans other pages.
  std::optional<Ref> ElementPage(Ref element);
  // The dictionary or array `v` leads to, for change in place; null when
  // it is none, or an object already visited (so a loop ends and nothing
  // moves twice).
  Dict* Visit(Object& v);
  Array* MutableArray(Object* v);

  Document& doc_;
  std::map<Ref, PageTurn> turned_;                // pages carried
  std::set<Ref> carried_annotations_;             // an annotation on two pages moves once
  std::map<std::pair<Ref, int>, Ref> turned_ap_;  // (appearance, degrees) -> wrapping form
  std::set<Ref> visited_;                         // objects whose destinations were carried
};

}  // namespace brisven::pdfcore
