// The manual page and the README list the codes, texts and exit statuses by
// hand, for readers; callers act on what they say. These tests hold both to
// the catalogue and the exit-status table, so a new code fails here until it
// has its rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pkg/receipt/codes.h"

namespace brisven::receipt {
namespace {

constexpr const char* kManPage = "docs/brisven-engine.1.md";
constexpr const char* kReadme = "README.md";

std::string ReadSourceFile(const std::string& relative) {
  const char* root = std::getenv("BRISVEN_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Code(char letter, int number) {
  char code[8];
  std::snprintf(code, sizeof code, "%c%03d", letter, number);
  return code;
}

std::map<std::string, std::string> CatalogueWarnings() {
  std::map<std::string, std::string> found;
  for (int n = 0; n <= 999; ++n) {
    std::string text = WarningMessage(Code('W', n));
    if (!text.empty()) found[Code('W', n)] = text;
  }
  return found;
}

// Status 1 belongs to usage and receipt-file problems, which carry no code,
// so a code is in the table exactly when its status is not 1.
std::map<std::string, int> CatalogueErrors() {
  std::map<std::string, int> found;
  for (int n = 0; n <= 999; ++n) {
    int status = ExitCodeForError(Code('E', n));
    if (status != 1) found[Code('E', n)] = status;
  }
  return found;
}

// Cells of each table row under `heading`, up to the next heading.
std::vector<std::vector<std::string>> SectionRows(const std::string& doc,
                                                  const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(doc);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '#') {
      inside = line == heading;
      continue;
    }
    if (!inside || line.empty() || line[0] != '|') continue;
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
        cell += '|';
        ++i;
      } else if (line[i] == '|') {
        size_t first = cell.find_first_not_of(' ');
        size_t last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        cell.clear();
      } else {
        cell += line[i];
      }
    }
    rows.push_back(cells);
  }
  return rows;
}

std::map<std::string, std::string> DocumentedWarnings(const std::string& doc,
                                                      const std::string& heading) {
  static const std::regex code("W[0-9]{3}");
  std::map<std::string, std::string> found;
  for (const auto& cells : SectionRows(doc, heading)) {
    if (cells.size() >= 2 && std::regex_match(cells[0], code)) found[cells[0]] = cells[1];
  }
  return found;
}

struct ExitTable {
  std::set<int> statuses;
  std::map<std::string, int> codes;
};

// Rows of the form | status | meaning | codes |, the codes named anywhere in
// the last cell.
ExitTable DocumentedExitTable(const std::string& doc, const std::string& heading) {
  static const std::regex status("[0-9]+");
  static const std::regex code("E[0-9]{3}");
  ExitTable table;
  for (const auto& cells : SectionRows(doc, heading)) {
    if (cells.size() < 3 || !std::regex_match(cells[0], status)) continue;
    const int value = std::stoi(cells[0]);
    table.statuses.insert(value);
    for (std::sregex_iterator it(cells[2].begin(), cells[2].end(), code), end; it != end; ++it) {
      // A code listed under two statuses gets neither, so the comparison fails.
      auto [entry, added] = table.codes.emplace(it->str(), value);
      if (!added) entry->second = -1;
    }
  }
  return table;
}

TEST(CodesDocsTest, CatalogueIsFound) {
  EXPECT_EQ(CatalogueWarnings().count("W001"), 1u);
  EXPECT_EQ(CatalogueErrors().at("E001"), 2);
}

struct Section {
  const char* file;
  const char* warnings;
  const char* exit_statuses;
};

void PrintTo(const Section& section, std::ostream* out) { *out << section.file; }

class CodesDocsSectionTest : public testing::TestWithParam<Section> {};

TEST_P(CodesDocsSectionTest, ListsEveryWarningWithItsText) {
  const std::string doc = ReadSourceFile(GetParam().file);
  ASSERT_FALSE(doc.empty()) << GetParam().file;
  EXPECT_EQ(DocumentedWarnings(doc, GetParam().warnings), CatalogueWarnings());
}

TEST_P(CodesDocsSectionTest, ListsEveryErrorCodeUnderItsExitStatus) {
  const std::string doc = ReadSourceFile(GetParam().file);
  ExitTable table = DocumentedExitTable(doc, GetParam().exit_statuses);
  const auto errors = CatalogueErrors();
  EXPECT_EQ(table.codes, errors);
  std::set<int> statuses = {0, 1};
  for (const auto& [code, status] : errors) statuses.insert(status);
  EXPECT_EQ(table.statuses, statuses);
}

INSTANTIATE_TEST_SUITE_P(Docs, CodesDocsSectionTest,
                         testing::Values(Section{kManPage, "# WARNINGS", "# EXIT STATUS"},
                                         Section{kReadme, "### Warning codes",
                                                 "### Exit statuses"}),
                         [](const auto& info) { return info.index == 0 ? "ManPage" : "Readme"; });

TEST(CodesDocsTest, ManPageDescribesEveryErrorCode) {
  static const std::regex code("E[0-9]{3}");
  std::set<std::string> described;
  for (const auto& cells : SectionRows(ReadSourceFile(kManPage), "# ERRORS")) {
    if (cells.size() >= 2 && std::regex_match(cells[0], code) && !cells[1].empty())
      described.insert(cells[0]);
  }
  std::set<std::string> codes;
  for (const auto& [name, status] : CatalogueErrors()) codes.insert(name);
  EXPECT_EQ(described, codes);
}

}  // namespace
}  // namespace brisven::receipt
