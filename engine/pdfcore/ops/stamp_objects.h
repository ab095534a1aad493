// The objects a text stamp adds to a document besides what it changes on
// each page: the font, the graphics state with the stamp's opacity, the
// optional-content group, and the form XObjects that hold the text. Each of
// the first three is made once, on first use, and shared by every stamp.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/ops/stamp_layout.h"

namespace brisven::pdfcore {

// The name of the optional-content group each stamping run creates for its
// stamps.
inline constexpr const char* kStampContentGroupName = "Watermark";

class StampObjects {
 public:
  StampObjects(Document& doc, double opacity) : doc_(doc), opacity_(opacity) {}

  // /ExtGState with /CA and /ca set to the opacity.
  Ref ExtGState();

  // A Flate-compressed form XObject for `form`, in the stamp's
  // optional-content group, with `fonts` (by resource name) as its fonts;
  // without them, /F1 as Helvetica in WinAnsiEncoding. Forms with the same
  // fonts share one resources dictionary.
  base::Result<Ref> AddForm(const StampForm& form,
                            const std::vector<std::pair<std::string, Ref>>& fonts = {});

 private:
  Ref Font();
  Ref FormResources(const std::vector<std::pair<std::string, Ref>>& fonts);
  // A new group of the stamp's own, registered in the catalog's
  // /OCProperties so that every configuration shows it.
  Ref ContentGroup();

  Document& doc_;
  double opacity_;
  std::optional<Ref> ext_gstate_, font_, content_group_;
  std::map<std::vector<std::pair<std::string, Ref>>, Ref> form_resources_;
};

}  // namespace brisven::pdfcore
