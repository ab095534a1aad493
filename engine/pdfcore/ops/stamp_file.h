// The toolkit's text-stamp operation: draws a short text on selected pages
// of a file, over the page content, and writes the whole document anew.
//
// The stamp is always drawn on top of the page, unscaled, unrotated,
// without a box, each line centred; what can be chosen is below. Lengths
// are in points.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/ops/stamp_font_files.h"
#include "engine/pdfcore/ops/stamp_layout.h"
#include "engine/pdfcore/write/config.h"

namespace brisven::pdfcore {

struct TextStampSettings {
  // UTF-8 with the placeholders %p %P %t %v and backslash-n line breaks
  // (see stamp_text.h).
  std::string text;
  // The font the stamp sets; see helvetica_metrics.h. A label with a
  // character Helvetica's encoding lacks is drawn with `embedded_fonts`
  // instead, each character in the first of them that has it.
  std::string font = "Helvetica";
  std::vector<StampFontFile> embedded_fonts = DefaultStampFontFiles();
  StampStyle style;  // size, colours, render mode
  double opacity = 1;
  StampAnchor anchor = StampAnchor::BottomCenter;
  // Moves the block from its anchor; positive y is upward.
  double offset_x = 0;
  double offset_y = 0;
};

// What a stamping run reports beside success.
struct TextStampReport {
  // The pages, in ascending order, whose stamp was scaled down to fit the
  // page's width.
  std::vector<int64_t> fitted_pages;
  // The characters, ascending, that no embedded font has, drawn as blanks.
  std::vector<char32_t> undrawn;
  // The rotated pages, ascending, that kept their /Rotate because they hold
  // something turning them upright could not carry (UncarriedPageData).
  std::vector<int64_t> kept_rotation_pages;
  // Whether the document stamped was left fit for a further rewrite in
  // place of the file written: written with object streams, for a rewrite
  // only (SettleForRewrite); without, exactly as the file reads
  // (SettleAsWritten).
  bool settled_for_rewrite = false;
};

// Refuses settings the stamp cannot draw.
base::Status CheckTextStampSettings(const TextStampSettings& settings);

// Reads `input_path`, stamps the pages that `selection` picks (see
// page_selection.h; an empty list picks every page) and writes the document
// to `output_path`, which may be the same file, through a temporary file
// beside it renamed into place only on success. On failure the file at
// `output_path` is unchanged and no temporary remains. Existing stamps stay:
// stamping twice draws twice. The clock is read once, so %t is the same on
// every page. Offsets and font size are in points, so on a page with
// /UserUnit the stamp is scaled to match.
base::Result<TextStampReport> StampTextFile(const std::string& input_path,
                                            const std::string& output_path,
                                            std::span<const std::string> selection,
                                            const TextStampSettings& settings,
                                            const WriteConfig& config,
                                            const base::Clock& clock = base::SystemClock(),
                                            base::RandomSource& random = base::SystemRandom());

// The same for a document already read, from a file of `input_size` bytes
// (it enters the new file identifier); `doc` is changed by the stamping.
// The write also sets `info_entries` in the information dictionary, as an
// add-properties rewrite of the same document would.
base::Result<TextStampReport> StampTextDocument(Document& doc, uint64_t input_size,
                                                const std::string& output_path,
                                                std::span<const std::string> selection,
                                                const TextStampSettings& settings,
                                                const WriteConfig& config, const Dict& info_entries,
                                                const base::Clock& clock = base::SystemClock(),
                                                base::RandomSource& random = base::SystemRandom());

}  // namespace brisven::pdfcore
