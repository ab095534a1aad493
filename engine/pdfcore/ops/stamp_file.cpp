/*
 * Puts a text stamp on the selected pages of a document and writes the result. StampTextFile opens
 * the input and hands it to StampTextDocument, which resolves the selection against the collected
 * pages. For each page it then interprets the text, builds a form or reuses the previous one,
 * deals with the page's rotation and wraps the content with the placed form. Steps that span
 * pages, such as embedded fonts and destinations, follow the loop and must precede WriteDocument.
 * An error on any page returns before WriteDocument is called.
 */
#include "engine/pdfcore/ops/stamp_file.h"

#include <cmath>
#include <optional>
#include <set>

#include "engine/base/interrupt.h"
#include "engine/base/pause_point.h"
#include "engine/base/text.h"
#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/file/pdf_version.h"
#include "engine/pdfcore/ops/content_number.h"
#include "engine/pdfcore/ops/page_selection.h"
#include "engine/pdfcore/ops/stamp_font_embed.h"
#include "engine/pdfcore/ops/stamp_font_shaping.h"
#include "engine/pdfcore/ops/stamp_objects.h"
#include "engine/pdfcore/ops/stamp_page.h"
#include "engine/pdfcore/ops/stamp_text.h"
#include "engine/pdfcore/ops/upright_page_objects.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/write_document.h"

namespace brisven::pdfcore {
namespace {

// NaN fails both comparisons and so counts as outside the range.
bool InUnitRange(double v) { return v >= 0 && v <= 1; }

// The block and form of one stamp text. Pages in a row whose text comes
// out the same share one form.
struct LaidOutStamp {
  std::vector<std::string> lines;  // WinAnsi, or UTF-8 when drawn with embedded fonts
  // Takes part in the reuse test beside the lines, because equal bytes set in Helvetica and in
  // embedded fonts need different forms.
  bool embedded = false;
  StampBlock block;
  Ref form;
};

}  // namespace

base::Status CheckTextStampSettings(const TextStampSettings& s) {
  if (s.font != "Helvetica") {
    return base::Fail("text stamp: font " + base::Quote(s.font) + " is not available");
  }
  const StampStyle& st = s.style;
  // NaN <= 0 is false, so the finiteness test is what rejects a NaN size.
  if (!std::isfinite(st.font_size) || st.font_size <= 0) {
    return base::Fail("text stamp: font size " + FormatContentNumber(st.font_size) +
                      " is not positive");
  }
  for (double c : {st.fill_rgb[0], st.fill_rgb[1], st.fill_rgb[2], st.stroke_rgb[0],
                   st.stroke_rgb[1], st.stroke_rgb[2]}) {
    if (!InUnitRange(c)) return base::Fail("text stamp: colour component outside 0..1");
  }
  if (st.render_mode < 0 || st.render_mode > 7) {
    return base::Fail("text stamp: render mode " + std::to_string(st.render_mode) +
                      " outside 0..7");
  }
  if (!InUnitRange(s.opacity)) return base::Fail("text stamp: opacity outside 0..1");
  if (!std::isfinite(s.offset_x) || !std::isfinite(s.offset_y)) {
    return base::Fail("text stamp: offset is not a finite number");
  }
  return {};
}

base::Result<TextStampReport> StampTextFile(const std::string& input_path,
                                            const std::string& output_path,
                                            std::span<const std::string> selection,
                                            const TextStampSettings& settings,
                                            const WriteConfig& config, const base::Clock& clock,
                                            base::RandomSource& random) {
  // Checked here so that bad settings fail before the input is opened; StampTextDocument checks
  // again because it can be called directly.
  if (auto st = CheckTextStampSettings(settings); !st) return base::Fail(st.error());
  auto opened = OpenDocumentHeld(input_path);
  if (!opened) return base::Fail(opened.error());
  return StampTextDocument(**opened, InputSizeOf(input_path), output_path, selection, settings,
                           config, Dict(), clock, random);
}

base::Result<TextStampReport> StampTextDocument(Document& doc, uint64_t input_size,
                                                const std::string& output_path,
                                                std::span<const std::string> selection,
                                                const TextStampSettings& settings,
                                                const WriteConfig& config, const Dict& info_entries,
                                                const base::Clock& clock,
                                                base::RandomSource& random) {
  if (auto st = CheckTextStampSettings(settings); !st) return base::Fail(st.error());
  auto pages = CollectPages(doc);
  if (!pages) return base::Fail(pages.error());
  const auto page_count = static_cast<int64_t>(pages->size());
  auto selected = SelectPages(selection, page_count);
  if (!selected) return base::Fail(selected.error());

  // The clock is read once and frozen, so the stamp text on every page and the written file work
  // from the same moment and local offset, however long the run takes.
  const base::TimePoint t = clock.Now();
  const base::FixedClock now(t, clock.LocalOffsetSeconds(t));
  StampObjects objects(doc, settings.opacity);
  StampResources resources(doc);
  PageContentWrapper wrapper(doc);
  UprightPageObjects upright_objects(doc);
  std::optional<LaidOutStamp> stamp;  // the last page's
  std::set<Ref> stamped;              // a page listed twice in the tree is still one page
  StampFonts fonts(settings.embedded_fonts);
  EmbeddedStampFonts embedded(doc, fonts);
  std::set<char32_t> undrawn;
  TextStampReport report;
  for (size_t i = 0; i < selected->size(); ++i) {
    const int64_t number = (*selected)[i];
    if (i == selected->size() / 2) base::PausePoint("stamping-pages");
    if (auto st = base::CheckInterrupted(); !st) return base::Fail(st.error());
    // Page numbers start at 1, and SelectPages returns only 1..page_count, so the index stays
    // within the list.
    const Ref page = (*pages)[static_cast<size_t>(number - 1)];
    // If one page object is selected as both 2 and 5, it is stamped once, with the text for page
    // 2.
    if (!stamped.insert(page).second) continue;

    auto text = InterpretStampText(settings.text, {number, page_count, now});
    if (!text) return base::Fail(text.error());
    std::vector<std::string>& lines = text->embedded_fonts ? text->utf8_lines : text->lines;
    // Only the previous stamp is compared. A constant text shares one form throughout, a text with
    // the page number gets a form per page, and a text that returns after a different one is laid
    // out again.
    if (!stamp || stamp->embedded != text->embedded_fonts || stamp->lines != lines) {
      StampBlock block;
      std::vector<std::pair<std::string, Ref>> form_fonts;
      if (text->embedded_fonts) {
        std::vector<ShapedLine> shaped;
        for (const std::string& line : lines) {
          auto s = ShapeStampLine(line, fonts);
          if (!s) return base::Fail(s.error());
          undrawn.insert(s->undrawn.begin(), s->undrawn.end());
          shaped.push_back(std::move(*s));
        }
        block = LayoutShapedStampBlock(shaped, settings.style.font_size);
        form_fonts = embedded.Resources(block);
      } else {
        block = LayoutStampBlock(lines, settings.style.font_size);
      }
      auto form = objects.AddForm(BuildStampForm(block, settings.style), form_fonts);
      if (!form) return base::Fail(form.error());
      // `lines` refers into `text` and is moved from here together with the block, so the steps
      // below must read both through `stamp`.
      stamp = LaidOutStamp{std::move(lines), text->embedded_fonts, std::move(block), *form};
    }

    // A page holding something that cannot turn with it keeps its /Rotate;
    // the stamp then turns back instead, to sit upright as displayed.
    UprightPage upright = DisplayedPage(doc, page);
    // The check for data that cannot be carried is made only for a page that is turned at all.
    const bool keep_rotation = upright.degrees != 0 && UncarriedPageData(doc, page).has_value();
    if (keep_rotation) {
      report.kept_rotation_pages.push_back(number);
    } else {
      upright = MakePageUpright(doc, page, upright);
      if (upright.degrees != 0) {
        upright_objects.CarryPage(page, {upright.transform, upright.degrees});
      }
    }
    const StampScale scale =
        ScaleStampToPage(stamp->block.width, upright.box.Width(), PageUserUnit(doc, page));
    if (scale.fitted) report.fitted_pages.push_back(number);
    const Point at = PlaceStampBlock(stamp->block, upright.box, settings.anchor, settings.offset_x,
                                     settings.offset_y, scale.factor);
    Matrix placement{scale.factor, 0, 0, scale.factor, at.x, at.y};
    // The placement was worked out in the upright page's coordinates. This page's content stays
    // unturned, so the inverse transform takes the stamp back into the page's own coordinates, and
    // the content prefix below gets the identity matrix for the same reason.
    if (keep_rotation) placement = Then(placement, Inverse(upright.transform));
    const StampNames names = resources.Add(page, objects.ExtGState(), stamp->form);
    if (auto st =
            wrapper.Wrap(page, PageContentPrefix(keep_rotation ? Matrix{} : upright.transform),
                         PageContentSuffixPlaced(placement, names.ext_gstate, names.form));
        !st) {
      return base::Fail(st.error());
    }
  }

  // Has to wait for the loop to end, since each new form with embedded fonts may still ask for
  // font resources.
  if (auto st = embedded.Finish(); !st) return base::Fail(st.error());
  // The set has merged repeats across lines and pages, so the report lists each character once, in
  // ascending order.
  report.undrawn.assign(undrawn.begin(), undrawn.end());

  // Runs after the loop, when CarryPage has been called for each page that was turned. It is given
  // all pages of the document, not just the stamped ones.
  upright_objects.CarryDestinations(*pages);
  upright_objects.CarryStructureBoxes();

  DocumentWriteOptions options;
  options.config = config;
  options.input_size = input_size;
  options.info_entries = info_entries;
  WrittenDocument written;
  // Passed by pointer and read again by the settling step, so it has to outlive the WriteDocument
  // call.
  options.written = &written;
  if (auto st = WriteDocument(doc, output_path, options, now, random); !st) {
    return base::Fail(st.error());
  }
  // Reached only after a successful write, because settling needs `written`; config.object_streams
  // decides which of the two ways is used.
  report.settled_for_rewrite =
      config.object_streams ? SettleForRewrite(doc, written) : SettleAsWritten(doc, written);
  return report;
}

}  // namespace brisven::pdfcore
