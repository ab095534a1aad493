// The visible label: the policy's label turned into the toolkit's text
// stamp on the working file.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/pdfcore/ops/stamp_file.h"
#include "engine/pkg/pdf/results.h"
#include "engine/pkg/policy/policy.h"

namespace brisven::pdf {

// The stamp settings for a label: grey Helvetica 12 at 75 % opacity,
// centred 20 points above the bottom (footer) or below the top (header).
base::Result<pdfcore::TextStampSettings> buildWatermark(const policy::VisibleLabel& label);

// The page-selection expressions for `pages`: none for "all" (every page),
// "1" for "first", `page_range` exactly as written for "range".
base::Result<std::vector<std::string>> parsePageSelection(std::string_view pages,
                                                          std::string_view page_range);

// Stamps the file at the path in place with the selection and settings.
using TextStamper = std::function<base::Result<pdfcore::TextStampReport>(
    const std::string& path, std::span<const std::string> selection,
    const pdfcore::TextStampSettings& settings)>;

// ApplyVisibleLabel with the stamping operation given.
Outcome<LabelResult> applyVisibleLabel(const std::string& path, const policy::VisibleLabel& label,
                                       const TextStamper& stamp);

}  // namespace brisven::pdf
