#include "engine/pdfcore/file/revisions.h"

#include <string>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/syntax/lexer.h"

namespace brisven::pdfcore {
namespace {

constexpr std::string_view kEof = "%%EOF";
constexpr std::string_view kStartXref = "startxref";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether "startxref", white space, an offset and white space end just
// before `at`: the end of a revision rather than a stray %%EOF (in a
// comment or inside an embedded file's data, which a reader never takes
// for the end of this file's own cross-reference data either).
bool EndsRevision(std::string_view data, size_t at) {
  size_t i = at;
  while (i > 0 && syntax::IsWhiteSpace(data[i - 1])) --i;
  const size_t digits_end = i;
  while (i > 0 && IsDigit(data[i - 1])) --i;
  if (i == digits_end) return false;
  const size_t digits_start = i;
  while (i > 0 && syntax::IsWhiteSpace(data[i - 1])) --i;
  if (i == digits_start) return false;
  return i >= kStartXref.size() &&
         data.substr(i - kStartXref.size(), kStartXref.size()) == kStartXref;
}

size_t SkipLineEnd(std::string_view data, size_t at) {
  if (at < data.size() && data[at] == '\r') ++at;
  if (at < data.size() && data[at] == '\n') ++at;
  return at;
}

bool LooksLikeUpdate(std::string_view tail) {
  for (std::string_view token : {"obj", "xref", "trailer"}) {
    if (tail.find(token) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

base::Result<RevisionScan> ScanRevisions(std::string_view data) {
  RevisionScan scan;
  for (size_t at = data.find(kEof); at != std::string_view::npos;
       at = data.find(kEof, at + kEof.size())) {
    if (!EndsRevision(data, at)) continue;
    if (scan.ends.size() >= static_cast<size_t>(limits::kMaxXrefSections)) {
      return base::Fail("more than " + std::to_string(limits::kMaxXrefSections) + " revisions");
    }
    scan.ends.push_back(SkipLineEnd(data, at + kEof.size()));
  }
  const std::string_view tail = data.substr(scan.ends.empty() ? 0 : scan.ends.back());
  for (char c : tail) {
    if (!syntax::IsWhiteSpace(c)) ++scan.trailing;
  }
  scan.unfinished_update = !scan.ends.empty() && LooksLikeUpdate(tail);
  return scan;
}

}  // namespace brisven::pdfcore
