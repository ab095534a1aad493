// The toolkit's own name and version: the producer text of every file it
// writes and the text a stamp shows for %v.
#pragma once

namespace brisven::pdfcore {

inline constexpr const char* kToolkitName = "brisven-pdfcore";
inline constexpr const char* kToolkitVersion = "0.0.1";

}  // namespace brisven::pdfcore
