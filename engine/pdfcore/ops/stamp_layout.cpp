/*
 * Lays out lines of text as a block measured in points, then writes the PDF content operators that
 * draw it. Plain Helvetica text and glyphs shaped with embedded fonts enter by separate layout
 * functions but share StackLines, so fitting and placing see the same geometry for both. A caller
 * lays out the block, gets a scale from ScaleStampToPage and passes that scale to PlaceStampBlock,
 * while BuildStampForm turns the unscaled block into a form. PageContentPrefix and a suffix
 * function then wrap the page's own content and must be used as a pair. Nothing here keeps state
 * between calls.
 */
#include "engine/pdfcore/ops/stamp_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/pdfcore/ops/content_number.h"
#include "engine/pdfcore/ops/helvetica_metrics.h"
#include "engine/pdfcore/syntax/strings.h"

namespace brisven::pdfcore {
namespace {

std::string Num(double v) { return FormatContentNumber(v); }

std::string Rgb(const std::array<double, 3>& c) {
  return Num(c[0]) + " " + Num(c[1]) + " " + Num(c[2]);
}

std::string MatrixText(const Matrix& m) {
  return Num(m.a) + " " + Num(m.b) + " " + Num(m.c) + " " + Num(m.d) + " " + Num(m.e) + " " +
         Num(m.f);
}

}  // namespace

namespace {

// Stacks lines of known widths in Helvetica's bands, the first on top, each
// centred in the widest: the same for either font path.
void StackLines(StampBlock& block, double font_size) {
  const double band = (kHelveticaBoxTop - kHelveticaBoxBottom) * font_size / 1000.0;
  // The rise is rounded up to whole points but the band is not: at 12 points the band is 13.872
  // and the rise 3.
  const double rise = std::ceil(-kHelveticaBoxBottom * font_size / 1000.0);
  const size_t n = block.lines.size();
  block.height = band * static_cast<double>(n);
  // The block's width must be final before the next loop, which centres every line against it.
  // With no lines, width and height stay 0.
  for (const StampLine& line : block.lines) block.width = std::max(block.width, line.width);
  for (size_t i = 0; i < n; ++i) {
    StampLine& line = block.lines[i];
    line.x = (block.width - line.width) / 2;
    // Baselines count up from the block's bottom, so the first of three lines gets two bands plus
    // the rise, 2 * 13.872 + 3 at 12 points.
    line.baseline = band * static_cast<double>(n - 1 - i) + rise;
  }
}

}  // namespace

StampBlock LayoutStampBlock(const std::vector<std::string>& lines, double font_size) {
  StampBlock block;
  for (const std::string& text : lines) {
    StampLine line;
    line.text = text;
    line.width = HelveticaTextWidth(text, font_size);
    block.lines.push_back(std::move(line));
  }
  StackLines(block, font_size);
  return block;
}

StampBlock LayoutShapedStampBlock(const std::vector<ShapedLine>& lines, double font_size) {
  StampBlock block;
  block.embedded = true;
  for (const ShapedLine& shaped : lines) {
    StampLine line;
    line.glyphs = shaped.glyphs;
    // Advances are in em, so the font size turns them into points. The sum uses the shaped
    // advances, not the fonts' own widths.
    for (const ShapedGlyph& g : shaped.glyphs) line.width += g.advance * font_size;
    block.lines.push_back(std::move(line));
  }
  StackLines(block, font_size);
  return block;
}

// Counts from one, so font 0 is "F1". That equals kStampFontResource, but a form uses either
// embedded fonts or Helvetica, so the two don't meet.
std::string EmbeddedFontResource(size_t font) { return "F" + std::to_string(font + 1); }

// Rounds to three decimals of a thousandth: 0.5561234 em becomes 556.123.
double GlyphWidthThousandths(double em) { return std::round(em * 1e6) / 1e3; }

StampScale ScaleStampToPage(double block_width, double box_width, double user_unit) {
  StampScale scale{1 / user_unit, false};
  const double room = kStampFitShare * box_width;
  // A block 100 wide in a box 50 wide has room for 45, so the factor drops from 1 to 0.45. A block
  // that takes exactly the allowed share is left alone. user_unit must not be zero.
  if (block_width * scale.factor > room) {
    scale.factor = room / block_width;
    scale.fitted = true;
  }
  return scale;
}

Point PlaceStampBlock(const StampBlock& block, const PageBox& box, StampAnchor anchor, double dx,
                      double dy, double scale) {
  const double x = box.x0 + (box.Width() - block.width * scale) / 2 + dx * scale;
  // The block's top edge is pinned, so its scaled height comes off first: 842 - 13.872 - 20 gives
  // 808.128 for a 12 point line with dy -20.
  if (anchor == StampAnchor::TopCenter) return {x, box.y1 - block.height * scale + dy * scale};
  return {x, box.y0 + dy * scale};
}

namespace {

// The glyphs of one line, left to right, each where shaping put it: runs of
// glyphs in one string, the gaps between the shaped and the fonts' own
// advances as TJ adjustments, a glyph moved up or down (a mark) under its
// own matrix. Readers recover the reading order of right-to-left text from
// the characters' directions, as they do for any other document.
void DrawShapedLine(std::string& c, const StampLine& line, double size,
                    std::optional<size_t>& font) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string items, hex;
  auto flush_hex = [&] {
    if (!hex.empty()) items += "<" + hex + ">";
    hex.clear();
  };
  // Closes the open hex string and writes the pending array. It has to run before any Tf or Tm, or
  // glyphs already collected would be drawn with the new font or position.
  auto flush = [&] {
    flush_hex();
    if (!items.empty()) c += "[" + items + "] TJ\n";
    items.clear();
  };
  bool placed = false;
  double cursor_x = 0, cursor_y = 0, pen = line.x;
  for (const ShapedGlyph& g : line.glyphs) {
    const double x = pen + g.x_offset * size;
    const double y = line.baseline + g.y_offset * size;
    pen += g.advance * size;
    // The caller's font carries over from line to line, so Tf is written only on a change. It
    // starts empty, which makes the first glyph select its font.
    if (font != g.font) {
      flush();
      c += "/" + EmbeddedFontResource(g.font) + " " + Num(size) + " Tf\n";
      font = g.font;
    }
    if (!placed || std::abs(y - cursor_y) > 1e-9) {
      flush();
      c += "1 0 0 1 " + Num(x) + " " + Num(y) + " Tm\n";
      placed = true;
      cursor_y = y;
    } else if (const double adjust = (cursor_x - x) * 1000 / size; std::abs(adjust) >= 0.01) {
      // TJ subtracts its numbers, so a positive one moves left: at size 12, a cursor 0.6 points
      // past x gives 50. The hex string must be closed first to put the number between the glyphs
      // it separates.
      flush_hex();
      items += " " + Num(adjust) + " ";
    }
    // Writes four hex digits, high one first, so glyph 300 becomes 012C. Only the low 16 bits of
    // the glyph id are used.
    for (int shift = 12; shift >= 0; shift -= 4) hex.push_back(kDigits[(g.gid >> shift) & 0xF]);
    // A reader moves on by the font's declared width, not the shaped advance, so the cursor
    // follows that width with the same rounding.
    cursor_x = x + GlyphWidthThousandths(g.width) * size / 1000;
  }
  flush();
}

}  // namespace

StampForm BuildStampForm(const StampBlock& block, const StampStyle& style) {
  StampForm form;
  if (block.embedded) {
    form.bbox = {0, 0, block.width, block.height};
    std::string& c = form.content;
    c += "BT\n";
    c += Rgb(style.stroke_rgb) + " RG\n";
    c += Rgb(style.fill_rgb) + " rg\n";
    // A form inherits the graphics state in force where it is drawn, so word spacing and render
    // mode are set explicitly.
    c += "0 Tw\n";
    c += std::to_string(style.render_mode) + " Tr\n";
    std::optional<size_t> font;
    for (const StampLine& line : block.lines) {
      if (!line.glyphs.empty()) DrawShapedLine(c, line, style.font_size, font);
    }
    c += "ET\n";
    return form;
  }
  form.bbox = {0, 0, block.width, block.height};
  std::string& c = form.content;
  c += "BT\n";
  c += "/" + std::string(kStampFontResource) + " " + Num(style.font_size) + " Tf\n";
  c += Rgb(style.stroke_rgb) + " RG\n";
  c += Rgb(style.fill_rgb) + " rg\n";
  c += "0 Tw\n";
  c += std::to_string(style.render_mode) + " Tr\n";
  for (const StampLine& line : block.lines) {
    // Tm replaces the text matrix instead of adding to it, so each line's position stands on its
    // own.
    c += "1 0 0 1 " + Num(line.x) + " " + Num(line.baseline) + " Tm\n";
    c += PdfLiteralString(line.text) + " Tj\n";
  }
  c += "ET\n";
  return form;
}

std::string PdfLiteralString(std::string_view bytes) {
  return "(" + syntax::EscapeLiteral(bytes, syntax::LineFeed::kRaw) + ")";
}

std::string PageContentPrefix(const Matrix& transform) {
  // Leaves one q open, which the first Q of the suffix closes.
  if (transform == Matrix{}) return "q\n";
  return "q\n" + MatrixText(transform) + " cm\n";
}

std::string PageContentSuffix(Point at, std::string_view gs_name, std::string_view form_name,
                              double scale) {
  return PageContentSuffixPlaced(Matrix{scale, 0, 0, scale, at.x, at.y}, gs_name, form_name);
}

Matrix Inverse(const Matrix& m) {
  // The determinant must not be zero. For {0, -1, 1, 0, 0, 612} it is 1 and the result is {0, 1,
  // -1, 0, 612, 0}.
  const double det = m.a * m.d - m.b * m.c;
  return {m.d / det,
          -m.b / det,
          -m.c / det,
          m.a / det,
          (m.c * m.f - m.d * m.e) / det,
          (m.b * m.e - m.a * m.f) / det};
}

Matrix Then(const Matrix& first, const Matrix& second) {
  const Matrix& p = first;
  const Matrix& q = second;
  return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d,       p.c * q.a + p.d * q.c,
          p.c * q.b + p.d * q.d, p.e * q.a + p.f * q.c + q.e, p.e * q.b + p.f * q.d + q.f};
}

std::string PageContentSuffixPlaced(const Matrix& placement, std::string_view gs_name,
                                    std::string_view form_name) {
  // The leading line break keeps Q apart from the page's last token. The inner q and Q confine the
  // placement and graphics state to the stamp.
  std::string s = "\nQ\n";
  s += "/Artifact <</Subtype /Watermark /Type /Pagination>> BDC\n";
  s += "q\n";
  s += MatrixText(placement) + " cm\n";
  s += "/" + std::string(gs_name) + " gs\n";
  s += "/" + std::string(form_name) + " Do\n";
  s += "Q\n";
  s += "EMC\n";
  return s;
}

std::string FirstFreeResourceName(std::string_view prefix,
                                  const std::function<bool(std::string_view)>& taken) {
  // Ends only once `taken` returns false.
  for (uint64_t i = 0;; ++i) {
    std::string name = std::string(prefix) + std::to_string(i);
    if (!taken(name)) return name;
  }
}

}  // namespace brisven::pdfcore
