// The receipt's account of what the toolkit repaired in a damaged input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "engine/pdfcore/file/repairs.h"

namespace brisven::pdf {

// Object numbers a W009 message names at most; a file can orphan millions.
inline constexpr size_t kMaxNamedObjects = 20;

// The message of warning W009 (its catalogue text, a colon and what was
// repaired), or nullopt when nothing was.
std::optional<std::string> DamageRepairedMessage(const pdfcore::Repairs& repairs);

}  // namespace brisven::pdf
