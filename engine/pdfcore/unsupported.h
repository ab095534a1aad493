// What the toolkit cannot do, as against what is damaged or wrong: a filter,
// a security handler or a cipher it does not implement, a feature newer than
// the version a document declares, settings it will not write. Such an error
// carries the Unsupported payload, and its text begins with "unsupported":
// a caller that has only the text (a message, a receipt) goes by that word.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::pdfcore {

struct Unsupported {};

// "unsupported " followed by `what`, carrying Unsupported.
inline base::Error UnsupportedError(std::string_view what) {
  return base::Error::Carrying("unsupported " + std::string(what), Unsupported{});
}

inline std::unexpected<base::Error> FailUnsupported(std::string_view what) {
  return std::unexpected(UnsupportedError(what));
}

}  // namespace brisven::pdfcore
