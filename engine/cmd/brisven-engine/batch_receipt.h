// What a batch needs to know from a document's receipt.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brisven::cmd {

struct ReceiptFacts {
  bool ok = false;
  std::string code, message;          // of the error, when not ok
  std::vector<std::string> warnings;  // codes, in order
  std::string inputSHA256, outputSHA256;
};

// The facts of the receipt at `path`, or nothing when it is missing or is not
// a receipt.
std::optional<ReceiptFacts> ReadReceiptFacts(const std::string& path);

}  // namespace brisven::cmd
