// How the pipeline tells an input it cannot handle from a damaged one: by the
// words of the error's text, searched case-sensitively anywhere in it, a
// quoted path included. The receipt's E002/E003 choice is defined on the
// text, so this is a text search and not the toolkit's Unsupported payload.
#pragma once

#include <string_view>

namespace brisven::pdf {

enum class UnsupportedWords {
  // "unsupported" alone: the second validation of the document.
  kUnsupported,
  // "unsupported" or "feature": reading the input, and the code of a failed
  // input check.
  kUnsupportedOrFeature,
};

inline bool SaysUnsupported(std::string_view text, UnsupportedWords words) {
  if (text.find("unsupported") != std::string_view::npos) return true;
  return words == UnsupportedWords::kUnsupportedOrFeature &&
         text.find("feature") != std::string_view::npos;
}

}  // namespace brisven::pdf
