// What stamping does to one page of a document: turning a rotated page
// upright, giving the page resource names for the stamp, and wrapping its
// content. Pages often share their resources and content streams, so none
// of this changes an object another page could still be using: what
// changes is copied first.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/ops/geometry.h"

namespace brisven::pdfcore {

// The box readers assume for a page that gives no usable one: US Letter.
inline constexpr PageBox kDefaultPageBox{0, 0, 612, 792};

struct UprightPage {
  PageBox box;       // the page box (crop box, else media box) as displayed
  Matrix transform;  // goes in front of the page's content; identity when unrotated
  int degrees = 0;   // the clockwise turn taken out: 0, 90, 180 or 270
};

// Turns a page with a /Rotate of 90, 180 or 270 (its own or inherited)
// upright: both /MediaBox and /CropBox become the displayed page box and
// /Rotate goes; the returned transform keeps the content where it was seen.
// Any other page is left as it is.
UprightPage MakePageUpright(Document& doc, Ref page);
// The same for a page whose DisplayedPage is already known.
UprightPage MakePageUpright(Document& doc, Ref page, const UprightPage& shown);

// The same, leaving the page as it is: the box and orientation it is
// displayed in, and the transform from its space into that upright one.
UprightPage DisplayedPage(Document& doc, Ref page);

// Points per unit of the page's default user space: its /UserUnit when
// that is a positive number, else 1.
double PageUserUnit(Document& doc, Ref page);

struct StampNames {
  std::string ext_gstate;  // GS0, GS1, ...
  std::string form;        // Fm0, Fm1, ...
};

// Gives pages resource entries for the stamp's graphics state and form
// under the first names free on each page.
class StampResources {
 public:
  explicit StampResources(Document& doc) : doc_(doc) {}

  // The page's resources (own or inherited) are copied into the page with
  // the two entries added. Pages that shared one resources object and get
  // the same form share one new resources object again. `ext_gstate` is the
  // same for every page.
  StampNames Add(Ref page, Ref ext_gstate, Ref form);

 private:
  struct Shared {
    Ref resources;
    StampNames names;
  };

  Document& doc_;
  std::map<std::pair<Ref, Ref>, Shared> shared_;  // (old resources, form) -> new resources
};

// Wraps pages' content in a prefix and a suffix without touching the
// content itself: the page's own content streams stay as they are, byte
// for byte, a stream holding the prefix goes in front of them and one
// holding the suffix after them. A page without content gets the two
// streams alone. Streams of equal text are made once and shared by every
// page that needs them, so the plain "q\n" in front of unrotated pages is
// one object. The prefix should end and the suffix begin with a line
// break, so that no token runs across a stream boundary.
class PageContentWrapper {
 public:
  explicit PageContentWrapper(Document& doc) : doc_(doc) {}

  base::Status Wrap(Ref page, std::string_view prefix, std::string_view suffix);

 private:
  // A Flate stream holding `content`, shared with earlier calls.
  base::Result<Ref> StreamOf(std::string_view content);

  Document& doc_;
  std::map<std::string, Ref, std::less<>> streams_;
};

}  // namespace brisven::pdfcore
