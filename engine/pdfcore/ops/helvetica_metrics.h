// Helvetica's standard metrics, the only font the text stamp sets. The font
// is never embedded, so our layout must agree with the metrics every reader
// substitutes for it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace brisven::pdfcore {

// Advance widths by WinAnsiEncoding code, in 1/1000 of the font size.
// Generated from an AFM file by tools/gen_helvetica_widths.py.
extern const std::array<uint16_t, 256> kHelveticaWinAnsiWidths;

// The font bounding box's vertical extent, in 1/1000 of the font size.
inline constexpr int kHelveticaBoxBottom = -225;
inline constexpr int kHelveticaBoxTop = 931;

// The advance width in points of WinAnsiEncoding bytes set at `font_size`.
double HelveticaTextWidth(std::string_view win_ansi, double font_size);

}  // namespace brisven::pdfcore
