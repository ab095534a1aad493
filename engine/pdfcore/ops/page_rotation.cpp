#include "engine/pdfcore/ops/page_rotation.h"

namespace brisven::pdfcore {

std::optional<int> NormalizeRotate(int64_t rotate) {
  if (rotate % 90 != 0) return std::nullopt;
  int64_t r = rotate % 360;
  if (r < 0) r += 360;
  return static_cast<int>(r);
}

Unrotation UnrotatePage(const PageBox& box, int degrees) {
  const double x0 = box.x0, y0 = box.y0, w = box.Width(), h = box.Height();
  switch (degrees) {
    case 90:  // the left edge becomes the top edge
      return {Matrix{0, -1, 1, 0, x0 - y0, x0 + y0 + w}, PageBox{x0, y0, x0 + h, y0 + w}};
    case 180:
      return {Matrix{-1, 0, 0, -1, 2 * x0 + w, 2 * y0 + h}, box};
    case 270:  // the left edge becomes the bottom edge
      return {Matrix{0, 1, -1, 0, x0 + y0 + h, y0 - x0}, PageBox{x0, y0, x0 + h, y0 + w}};
    default:
      return {Matrix{}, box};
  }
}

}  // namespace brisven::pdfcore
