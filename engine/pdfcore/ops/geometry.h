// Page boxes and transformation matrices as the stamp operation uses them.
#pragma once

#include <algorithm>

namespace brisven::pdfcore {

// A rectangle in default user space with x0 <= x1 and y0 <= y1.
struct PageBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  // Files may give a rectangle by any two opposite corners.
  static PageBox FromCorners(double ax, double ay, double bx, double by) {
    return PageBox{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  }
  double Width() const { return x1 - x0; }
  double Height() const { return y1 - y0; }
  bool operator==(const PageBox&) const = default;
};

// [a b c d e f]: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Matrix Translation(double tx, double ty) { return Matrix{1, 0, 0, 1, tx, ty}; }
  bool operator==(const Matrix&) const = default;
};

}  // namespace brisven::pdfcore
