// The engine's version, as every receipt and verify report names it.
#pragma once

namespace brisven::pdf {

inline constexpr const char* kEngineVersion = "0.0.1";

}  // namespace brisven::pdf
