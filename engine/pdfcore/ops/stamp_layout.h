// The geometry of a text stamp and the content that draws it: everything
// about a stamp that does not depend on the document it goes into.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdfcore/ops/geometry.h"

namespace brisven::pdfcore {

// The stamp form's content selects its font under this resource name.
inline constexpr const char* kStampFontResource = "F1";
// The procedure sets named in the stamp form's resources.
inline constexpr std::array<const char*, 5> kStampProcSets = {"PDF", "Text", "ImageB", "ImageC",
                                                              "ImageI"};

struct StampStyle {
  double font_size = 12;
  std::array<double, 3> fill_rgb = {0.5, 0.5, 0.5};
  std::array<double, 3> stroke_rgb = {0.5, 0.5, 0.5};
  int render_mode = 0;
};

// One glyph of a line drawn with an embedded font. Lengths are in em.
struct ShapedGlyph {
  size_t font = 0;  // in the font list
  uint32_t gid = 0;
  double advance = 0;  // of the pen after the glyph, as shaping placed it
  double x_offset = 0, y_offset = 0;
  double width = 0;  // the font's own advance for the glyph
  // The characters the glyph stands for; empty for all but the first glyph
  // of a cluster.
  std::u32string text;
};

// A line shaped with the embedded fonts.
struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;  // left to right
  std::u32string drawn;             // in reading order, undrawn characters as blanks
  std::vector<char32_t> undrawn;    // no font has them, in order of appearance
};

struct StampLine {
  std::string text;                 // WinAnsiEncoding bytes
  std::vector<ShapedGlyph> glyphs;  // when drawn with embedded fonts
  double width = 0;
  double x = 0;         // left end, within the block
  double baseline = 0;  // within the block
};

// A block of lines, first on top, each centred on the block's middle. Each
// line takes a band as high as the font's bounding box, its baseline the
// font's descent (rounded up to whole points) above the band's bottom.
struct StampBlock {
  double width = 0;  // the widest line
  double height = 0;
  std::vector<StampLine> lines;
  bool embedded = false;  // drawn with embedded fonts rather than Helvetica
};

StampBlock LayoutStampBlock(const std::vector<std::string>& lines, double font_size);

// The same block for lines shaped with embedded fonts: each line as wide as
// its glyphs' advances, in Helvetica's bands, so placement, fitting and
// scaling are those of every other label.
StampBlock LayoutShapedStampBlock(const std::vector<ShapedLine>& lines, double font_size);

// The resource name of embedded font `font` in a stamp form.
std::string EmbeddedFontResource(size_t font);

// A glyph's width, in thousandths of the em, as written in the font's /W
// and counted when the content is laid out.
double GlyphWidthThousandths(double em);

// Which point of the page box the block is pinned to.
enum class StampAnchor { BottomCenter, TopCenter };

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The share of the page box's width a stamp may take before it is scaled
// down to fit.
inline constexpr double kStampFitShare = 0.9;

struct StampScale {
  double factor = 1;    // page units per point of the laid-out block
  bool fitted = false;  // shrunk to fit the page's width
};

// The block is laid out in points; a page with /UserUnit `user_unit`
// counts in units that many points long, so the block is scaled by its
// inverse. A block that would still be wider than kStampFitShare of the
// box is scaled further, uniformly, until it fits.
StampScale ScaleStampToPage(double block_width, double box_width, double user_unit);

// The block's lower-left corner on the page: centred horizontally on the
// box, its bottom (or top) edge on the box's bottom (or top) edge, then
// moved by the offset (positive dy is upward). The block and the offset
// are both drawn at `scale`.
Point PlaceStampBlock(const StampBlock& block, const PageBox& box, StampAnchor anchor, double dx,
                      double dy, double scale = 1);

// The form XObject that holds the text: /BBox [0 0 w h], identity /Matrix.
struct StampForm {
  std::array<double, 4> bbox{};
  Matrix matrix;
  std::string content;  // uncompressed content stream
};

StampForm BuildStampForm(const StampBlock& block, const StampStyle& style);

// A PDF literal string, parentheses included, for bytes shown with Tj.
std::string PdfLiteralString(std::string_view bytes);

// Opens the page's own content: saves the graphics state so nothing the
// page leaves behind reaches the stamp, then applies `transform` (the
// unrotation of a rotated page) when it is not the identity.
std::string PageContentPrefix(const Matrix& transform);

// Closes the page's own content and draws the stamp as a watermark artifact:
// the form `form_name` at `at`, drawn at `scale`, with graphics state
// `gs_name`.
std::string PageContentSuffix(Point at, std::string_view gs_name, std::string_view form_name,
                              double scale = 1);

// The same with the whole placement given: `placement` maps the form into
// the page's space (a page that keeps its /Rotate gets the turn undone
// here, so the stamp still shows upright).
std::string PageContentSuffixPlaced(const Matrix& placement, std::string_view gs_name,
                                    std::string_view form_name);

// The matrix that undoes `m` (which must be invertible).
Matrix Inverse(const Matrix& m);

// `first` then `second`.
Matrix Then(const Matrix& first, const Matrix& second);

// The first of prefix0, prefix1, ... for which `taken` is false.
std::string FirstFreeResourceName(std::string_view prefix,
                                  const std::function<bool(std::string_view)>& taken);

}  // namespace brisven::pdfcore
