#include "engine/pdfcore/file/revisions.h"

#include <optional>
#include <string>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/syntax/lexer.h"

namespace brisven::pdfcore {
namespace {

constexpr std::string_view kEof = "%%EOF";
constexpr std::string_view kStartXref = "startxref";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsRegular(char c) { return !syntax::IsWhiteSpace(c) && !syntax::IsDelimiter(c); }

// Whether `word` stands at `at` as a token of its own: at the end or
// followed by a byte that ends a keyword.
bool KeywordAt(std::string_view data, size_t at, std::string_view word) {
  if (data.substr(at, word.size()) != word) return false;
  const size_t after = at + word.size();
  return after >= data.size() || !IsRegular(data[after]);
}

size_t SkipWhiteSpace(std::string_view data, size_t at) {
  while (at < data.size() && syntax::IsWhiteSpace(data[at])) ++at;
  return at;
}

size_t SkipDigits(std::string_view data, size_t at) {
  while (at < data.size() && IsDigit(data[at])) ++at;
  return at;
}

// A decimal number of at most 19 digits at `from`..`to`.
std::optional<uint64_t> Number(std::string_view data, size_t from, size_t to) {
  if (to == from || to - from > 19) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = from; i < to; ++i) v = v * 10 + static_cast<uint64_t>(data[i] - '0');
  return v;
}

// Where "N G obj" at `at` ends, if it is an object header.
std::optional<size_t> ObjectHeaderEnd(std::string_view data, size_t at) {
  size_t i = SkipDigits(data, at);
  if (i == at || i >= data.size() || !syntax::IsWhiteSpace(data[i])) return std::nullopt;
  const size_t gen = SkipWhiteSpace(data, i);
  i = SkipDigits(data, gen);
  if (i == gen) return std::nullopt;
  i = SkipWhiteSpace(data, i);
  if (!KeywordAt(data, i, "obj")) return std::nullopt;
  return i + 3;
}

// "startxref", white space, an offset and white space just before `at`:
// where the keyword starts and the offset it gives.
struct StartXref {
  size_t keyword = 0;
  uint64_t offset = 0;
};
std::optional<StartXref> StartXrefBefore(std::string_view data, size_t at) {
  size_t i = at;
  while (i > 0 && syntax::IsWhiteSpace(data[i - 1])) --i;
  const size_t digits_end = i;
  while (i > 0 && IsDigit(data[i - 1])) --i;
  const size_t digits_start = i;
  auto offset = Number(data, digits_start, digits_end);
  if (!offset) return std::nullopt;
  while (i > 0 && syntax::IsWhiteSpace(data[i - 1])) --i;
  if (i == digits_start || i < kStartXref.size() ||
      data.substr(i - kStartXref.size(), kStartXref.size()) != kStartXref) {
    return std::nullopt;
  }
  return StartXref{i - kStartXref.size(), *offset};
}

// The /Prev of a section's dictionary, if `dict` holds one.
std::optional<uint64_t> PrevIn(std::string_view dict) {
  for (size_t at = dict.find("/Prev"); at != std::string_view::npos;
       at = dict.find("/Prev", at + 5)) {
    const size_t after = at + 5;
    if (after < dict.size() && IsRegular(dict[after])) continue;
    const size_t digits = SkipWhiteSpace(dict, after);
    return Number(dict, digits, SkipDigits(dict, digits));
  }
  return std::nullopt;
}

// Whether the cross-reference data that `start` names belongs to the
// revision ending at it: it lies after the revision before (`from`) and
// before the "startxref", is a table or a cross-reference stream, and any
// /Prev it gives names a section before the "startxref" too (in an earlier
// revision, or the main table of a linearized file, which its last
// startxref reaches through the first-page table). A startxref inside
// stream data (an embedded file's own) names offsets of another file, and
// the first-page trailer of a linearized file names offset 0 or a section
// whose /Prev lies past its own %%EOF: neither ends a revision of this
// file.
bool NamesOwnSection(std::string_view data, size_t from, const StartXref& start) {
  if (start.offset < from || start.offset >= start.keyword) return false;
  // Some writers name the line end before the section.
  const size_t at = SkipWhiteSpace(data, static_cast<size_t>(start.offset));
  if (at >= start.keyword) return false;
  const std::string_view section = data.substr(at, start.keyword - at);
  std::string_view dict;
  if (KeywordAt(section, 0, "xref")) {
    const size_t trailer = section.find("trailer");
    if (trailer == std::string_view::npos) return false;
    dict = section.substr(trailer);
  } else if (auto header = ObjectHeaderEnd(section, 0)) {
    dict = section.substr(*header, section.find("stream", *header) - *header);
    bool xref_stream = false;
    for (size_t t = dict.find("/XRef"); t != std::string_view::npos && !xref_stream;
         t = dict.find("/XRef", t + 5)) {
      xref_stream = t + 5 >= dict.size() || !IsRegular(dict[t + 5]);
    }
    if (!xref_stream) return false;
  } else {
    return false;
  }
  auto prev = PrevIn(dict);
  return !prev || *prev < start.keyword;
}

size_t SkipLineEnd(std::string_view data, size_t at) {
  if (at < data.size() && data[at] == '\r') ++at;
  if (at < data.size() && data[at] == '\n') ++at;
  return at;
}

// Whether the bytes after the last revision begin, past white space and
// comments, the way an update begins: an object header or a table.
bool BeginsUpdate(std::string_view tail) {
  size_t i = 0;
  while (true) {
    i = SkipWhiteSpace(tail, i);
    if (i >= tail.size() || tail[i] != '%') break;
    while (i < tail.size() && tail[i] != '\n' && tail[i] != '\r') ++i;
  }
  return KeywordAt(tail, i, "xref") || ObjectHeaderEnd(tail, i).has_value();
}

}  // namespace

bool ShowsUpdates(std::string_view data) {
  for (size_t at = data.find("/Prev"); at != std::string_view::npos;
       at = data.find("/Prev", at + 5)) {
    const size_t digits = SkipWhiteSpace(data, at + 5);
    if (digits == at + 5 && digits < data.size() && IsRegular(data[digits])) continue;
    const size_t end = SkipDigits(data, digits);
    auto prev = Number(data, digits, end);
    if (!prev || *prev >= at) continue;
    // "/Prev 12 0 R" is a reference.
    const size_t gen = SkipWhiteSpace(data, end);
    const size_t gen_end = SkipDigits(data, gen);
    if (gen > end && gen_end > gen && KeywordAt(data, SkipWhiteSpace(data, gen_end), "R")) {
      continue;
    }
    return true;
  }
  return false;
}

base::Result<RevisionScan> ScanRevisions(std::string_view data) {
  RevisionScan scan;
  for (size_t at = data.find(kEof); at != std::string_view::npos;
       at = data.find(kEof, at + kEof.size())) {
    auto start = StartXrefBefore(data, at);
    if (!start || !NamesOwnSection(data, scan.ends.empty() ? 0 : scan.ends.back(), *start)) {
      continue;
    }
    if (scan.ends.size() >= static_cast<size_t>(limits::kMaxXrefSections)) {
      return base::Fail("more than " + std::to_string(limits::kMaxXrefSections) + " revisions");
    }
    scan.ends.push_back(SkipLineEnd(data, at + kEof.size()));
  }
  const std::string_view tail = data.substr(scan.ends.empty() ? 0 : scan.ends.back());
  for (char c : tail) {
    if (!syntax::IsWhiteSpace(c)) ++scan.trailing;
  }
  scan.unfinished_update = !scan.ends.empty() && BeginsUpdate(tail);
  return scan;
}

}  // namespace brisven::pdfcore
