/*
 * Builds the one-line message that tells what was repaired in a damaged input.
 * DamageRepairedMessage collects one clause per kind of repair, in a fixed order, and joins them
 * behind the catalogue text. The tests compare the wording in full, so a change here needs one
 * there.
 */
#include "engine/pkg/pdf/damage_warning.h"

#include <vector>

#include "engine/pkg/receipt/codes.h"

namespace brisven::pdf {
namespace {

// Only 1 takes the singular, so 0 reads as plural.
std::string Plural(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string NamedObjects(const std::vector<uint32_t>& nums) {
  std::string out = nums.size() == 1 ? "object " : "objects ";
  // Names at most kMaxNamedObjects numbers and counts the rest: 23 numbers give the first 20 and
  // "and 3 more", while exactly 20 give no tail.
  for (size_t i = 0; i < nums.size() && i < kMaxNamedObjects; ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(nums[i]);
  }
  if (nums.size() > kMaxNamedObjects) {
    out += " and " + std::to_string(nums.size() - kMaxNamedObjects) + " more";
  }
  return out;
}

}  // namespace

std::optional<std::string> DamageRepairedMessage(const pdfcore::Repairs& repairs) {
  if (!repairs.any()) return std::nullopt;
  std::vector<std::string> parts;
  if (repairs.dropped_page_entries != 0) {
    // The noun follows the listed count and the verb the dropped count, so 1 dropped of 2060 reads
    // "1 of 2060 pages could not be read and was left out".
    parts.push_back(std::to_string(repairs.dropped_page_entries) + " of " +
                    Plural(repairs.listed_page_entries, "page", "pages") +
                    " could not be read and " +
                    (repairs.dropped_page_entries == 1 ? "was" : "were") + " left out");
  }
  if (const auto& nums = repairs.page_tree_rebuilt_from; !nums.empty()) {
    parts.push_back("the page tree was lost and was rebuilt from " +
                    Plural(nums.size(), "page object", "page objects") + " (" + NamedObjects(nums) +
                    ")");
  }
  if (repairs.page_tree_left_lost) {
    parts.push_back(
        "the page tree was lost and was not rebuilt, because the cross-reference data had to be "
        "rebuilt by scanning a file with incremental updates, which cannot tell the pages an "
        "update removed");
  }
  std::string message = receipt::WarningMessage(receipt::code::kInputRepaired) + ":";
  // The first clause follows the colon after a space, later ones after "; ".
  for (size_t i = 0; i < parts.size(); ++i) message += (i == 0 ? " " : "; ") + parts[i];
  return message;
}

}  // namespace brisven::pdf
