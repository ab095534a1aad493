// Turning a page with /Rotate into an unrotated page that displays the same,
// so a stamp can be placed at the bottom or top of the page as the reader
// sees it.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/pdfcore/ops/geometry.h"

namespace brisven::pdfcore {

// A /Rotate value as 0, 90, 180 or 270 (negative and large multiples of 90
// included); nullopt when it is not a multiple of 90.
std::optional<int> NormalizeRotate(int64_t rotate);

struct Unrotation {
  Matrix content;  // prepended to the page's content with cm
  PageBox box;     // the new /MediaBox and /CropBox
};

// For a page shown in `box` turned clockwise by `degrees` (0, 90, 180 or
// 270): the transform that lays its content out upright and the box it then
// fills. The new box keeps the old lower-left corner; width and height are
// exchanged for 90 and 270.
Unrotation UnrotatePage(const PageBox& box, int degrees);

}  // namespace brisven::pdfcore
