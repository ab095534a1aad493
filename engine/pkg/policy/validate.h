// The outcome of policy validation: valid or the first violation, and the
// warnings gathered on the way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/pkg/receipt/codes.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::policy {

struct ValidationResult {
  bool Valid = true;
  std::vector<receipt::Warning> Warnings;
  std::optional<receipt::Error> Error;
};

// An error with code receipt::code::kPolicyInvalid, `message` and the single detail "field".
receipt::Error validationError(std::string message, std::string field);

// Marks `result` invalid with `error`.
void fail(ValidationResult& result, receipt::Error error);

}  // namespace brisven::policy
