// The warning catalogue and the error-code-to-exit-status table.
#pragma once

#include <string>
#include <string_view>

namespace brisven::receipt {

// Catalogue text of a warning code, or "" for an unknown code.
std::string WarningMessage(std::string_view code);

// Process exit status of an error code, or 1 for a code outside the table.
int ExitCodeForError(std::string_view code);

}  // namespace brisven::receipt
