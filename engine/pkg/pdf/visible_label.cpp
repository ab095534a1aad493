/*
 * Turns a policy's label into a text stamp and applies it to the working document.
 * applyVisibleLabel builds the settings and the page selection, calls the stamper it is given, and
 * translates the report or error into a LabelResult with receipt codes. ApplyVisibleLabel supplies
 * a stamper that takes the open document, stamps it and, where the report allows, hands it back
 * for the next step. LabelWrite carries flags both ways: rewritten_after is read and written is
 * set.
 */
#include "engine/pkg/pdf/visible_label.h"

#include <cstdio>

#include "engine/base/text.h"
#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/ops/page_selection.h"
#include "engine/pkg/pdf/operations.h"
#include "engine/pkg/receipt/codes.h"

namespace brisven::pdf {
namespace {

// "U+0F3A, U+13000", the first few only, the rest counted.
std::string CodePointList(std::span<const char32_t> code_points) {
  std::string out;
  for (size_t i = 0; i < code_points.size(); ++i) {
    // If the limit were 2, five code points would give two entries followed by ", and 3 more".
    if (i == pdfcore::limits::kMaxListedCodePoints) {
      const size_t rest = code_points.size() - i;
      out += ", and " + std::to_string(rest) + " more";
      break;
    }
    // Holds "U+", up to eight hex digits and the terminator. Four digits are the minimum, so 0x41
    // prints as U+0041 and 0x13000 as U+13000.
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(code_points[i]));
    out += (i > 0 ? ", " : "") + std::string(buf);
  }
  return out;
}

}  // namespace

base::Result<pdfcore::TextStampSettings> buildWatermark(const policy::VisibleLabel& label) {
  pdfcore::TextStampSettings s;
  s.text = label.Text;
  s.font = "Helvetica";
  s.style.font_size = 12;
  s.style.fill_rgb = {0.5, 0.5, 0.5};
  s.style.stroke_rgb = {0.5, 0.5, 0.5};
  s.style.render_mode = 0;
  s.opacity = 0.75;
  // Placement is matched exactly; an empty or differently cased value is an error, not a default.
  // The offset is signed: positive moves up from the bottom edge, negative down from the top.
  if (label.Placement == "footer") {
    s.anchor = pdfcore::StampAnchor::BottomCenter;
    s.offset_y = 20;
  } else if (label.Placement == "header") {
    s.anchor = pdfcore::StampAnchor::TopCenter;
    s.offset_y = -20;
  } else {
    return base::Fail("invalid placement " + base::QuoteForMessage(label.Placement));
  }
  // Rejects unusable settings before the stamper is called and the file is touched.
  if (auto st = pdfcore::CheckTextStampSettings(s); !st) return base::Fail(st.error());
  return s;
}

base::Result<std::vector<std::string>> parsePageSelection(std::string_view pages,
                                                          std::string_view page_range) {
  if (pages == "all") return std::vector<std::string>{};
  if (pages == "first") return std::vector<std::string>{"1"};
  if (pages == "range") {
    // Only emptiness is checked here; the syntax of the range is left to whoever receives the
    // selection.
    if (page_range.empty()) return base::Fail("page_range required when pages=range");
    return std::vector<std::string>{std::string(page_range)};
  }
  return base::Fail("invalid pages value: " + std::string(pages));
}

Outcome<LabelResult> applyVisibleLabel(const std::string& path, const policy::VisibleLabel& label,
                                       const TextStamper& stamp) {
  LabelResult result;
  // No text means no label: the stamper is not called, and placement and pages are not validated
  // either.
  if (label.Text.empty()) {
    result.Success = true;
    return {std::move(result), std::nullopt};
  }
  auto settings = buildWatermark(label);
  if (!settings) {
    result.Error =
        receipt::Error{receipt::code::kMarkingFailed,
                       "Failed to build watermark: " + settings.error().text(), std::nullopt};
    // Failures go out twice: as a receipt error inside the result and as the underlying error
    // beside it.
    return {std::move(result), settings.error()};
  }
  auto selection = parsePageSelection(label.Pages, label.PageRange);
  if (!selection) {
    result.Error = receipt::Error{
        receipt::code::kMarkingFailed, "Invalid page selection: " + selection.error().text(),
        receipt::DetailsMap{{"pages", label.Pages}, {"page_range", label.PageRange}}};
    return {std::move(result), selection.error()};
  }
  // Counts selection expressions, not pages: "all" gives 0 and a single range such as "2-5" gives
  // 1.
  const int expressions = static_cast<int>(selection->size());
  auto stamped = stamp(path, *selection, *settings);
  if (!stamped) {
    const std::string& text = stamped.error().text();
    // A stamp that reports partial work still leaves a usable document.
    if (text.find("some pages") != std::string::npos) {
      result.Success = true;
      result.Warnings.push_back(
          {receipt::code::kLabelsPartial, "Label applied to some pages, but not all: " + text});
      result.PagesProcessed = expressions;
      return {std::move(result), std::nullopt};
    }
    result.Error = receipt::Error{receipt::code::kMarkingFailed,
                                  "Watermark application failed: " + text, std::nullopt};
    return {std::move(result), stamped.error()};
  }
  // Scaled text and undrawn characters are warnings; the label still counts as applied.
  if (!stamped->fitted_pages.empty()) {
    result.Warnings.push_back({receipt::code::kLabelScaled,
                               receipt::WarningMessage(receipt::code::kLabelScaled) + " (pages " +
                                   pdfcore::CompactPageList(stamped->fitted_pages) + ")"});
  }
  if (!stamped->undrawn.empty()) {
    result.Warnings.push_back({receipt::code::kLabelCharsUndrawn,
                               receipt::WarningMessage(receipt::code::kLabelCharsUndrawn) + " (" +
                                   CodePointList(stamped->undrawn) + ")"});
  }
  result.Success = true;
  result.PagesProcessed = expressions;
  return {std::move(result), std::nullopt};
}

Outcome<LabelResult> ApplyVisibleLabel(WorkingDocument& working, const policy::VisibleLabel& label,
                                       LabelWrite& write) {
  pdfcore::WriteConfig config = pdfcore::DefaultWriteConfig();
  // When the caller says a rewrite follows, this write leaves object streams out, which also
  // decides below how the document may be kept.
  config.object_streams = !write.rewritten_after;
  // Converted once here, but an error surfaces only inside the stamper, so it is reported as a
  // marking failure, and not at all when the label has no text.
  auto entries = pdfcore::InfoEntriesOf(write.entries);
  return applyVisibleLabel(
      working.path(), label,
      [&](const std::string& file, std::span<const std::string> selection,
          const pdfcore::TextStampSettings& settings) -> base::Result<pdfcore::TextStampReport> {
        // Settings and entries are checked before Take, so a failure in either leaves the working
        // document where it was.
        if (auto st = pdfcore::CheckTextStampSettings(settings); !st) {
          return base::Fail(st.error());
        }
        if (!entries) return base::Fail(entries.error());
        auto doc = working.Take();
        if (!doc) return base::Fail(doc.error());
        auto report = pdfcore::StampTextDocument(**doc, working.FileSize(), file, selection,
                                                 settings, working.Deferring(config), *entries,
                                                 working.clock(), working.random());
        // A failed stamp returns before the file is marked as rewritten and before write.written
        // is set, and the taken document is not handed back.
        if (!report) return report;
        working.Rewritten();
        write.written = true;
        if (report->settled_for_rewrite) {
          // Object streams are what the document kept does not show: only a
          // rewrite may start from it then, a hash reads the file.
          if (config.object_streams) {
            working.KeepForRewrite(*std::move(doc));
          } else {
            working.Keep(*std::move(doc));
          }
        }
        return report;
      });
}

Outcome<LabelResult> ApplyVisibleLabel(WorkingDocument& working,
                                       const policy::VisibleLabel& label) {
  // For callers with no flags to pass: the defaults apply and the written flag is dropped.
  LabelWrite write;
  return ApplyVisibleLabel(working, label, write);
}

}  // namespace brisven::pdf
