#include "engine/pkg/receipt/codes.h"

#include <map>

namespace brisven::receipt {
namespace {

const std::map<std::string, std::string, std::less<>>& Catalogue() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"W001", "Weak cryptography profile requested; proceeding with reduced security"},
      {"W002", "Weak cryptography profile rejected by engine configuration"},
      {"W003", "Acknowledgment mechanism is viewer-dependent and may not display in all viewers"},
      {"W004", "Input PDF contains unsupported features that may not be fully preserved"},
      {"W005", "Labels could not be applied to all requested pages"},
      {"W006", "Provenance data could not be fully embedded"},
      {"W007", "Tamper detection hash computed but could not be embedded in metadata"},
      {"W008", "Policy contained unknown fields that were ignored"},
      {"W009", "Input was damaged and repaired"},
      {"W010", "Label scaled down to fit the page"},
      {"W011", "Label characters could not be drawn"},
      {"W012", "Password has non-ASCII characters; some readers may not open this file"},
      {"W013", "Input was digitally signed; its signatures are no longer valid"},
      {"W014", "Input declared PDF/A conformance, which the output no longer meets"},
  };
  return table;
}

const std::map<std::string, int, std::less<>>& ExitTable() {
  static const std::map<std::string, int, std::less<>> table = {
      {"E001", 2}, {"E002", 3}, {"E003", 3}, {"E004", 4}, {"E005", 4}, {"E006", 4}, {"E007", 4},
      {"E008", 5}, {"E009", 6}, {"E010", 6}, {"E011", 3}, {"E012", 4}, {"E099", 4},
  };
  return table;
}

}  // namespace

std::string WarningMessage(std::string_view code) {
  auto it = Catalogue().find(code);
  return it == Catalogue().end() ? std::string() : it->second;
}

int ExitCodeForError(std::string_view code) {
  auto it = ExitTable().find(code);
  return it == ExitTable().end() ? 1 : it->second;
}

}  // namespace brisven::receipt
