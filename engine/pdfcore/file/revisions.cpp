#include "engine/pdfcore/file/revisions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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

// Longest run of digits or of white space inside an object header, or
// before the section a startxref names, that is looked at: a header is
// short, and a bound keeps hostile runs from being walked once per
// candidate end.
constexpr size_t kMaxHeaderRun = 64;

size_t SkipBounded(std::string_view data, size_t at, bool (*is)(char)) {
  const size_t limit = std::min(data.size(), at + kMaxHeaderRun);
  while (at < limit && is(data[at])) ++at;
  return at;
}

bool IsSpace(char c) { return syntax::IsWhiteSpace(c); }

// Where "N G obj" at `at` ends, if it is an object header.
std::optional<size_t> ObjectHeaderEnd(std::string_view data, size_t at) {
  size_t i = SkipBounded(data, at, IsDigit);
  if (i == at || i >= data.size() || !syntax::IsWhiteSpace(data[i])) return std::nullopt;
  const size_t gen = SkipBounded(data, i, IsSpace);
  i = SkipBounded(data, gen, IsDigit);
  if (i == gen) return std::nullopt;
  i = SkipBounded(data, i, IsSpace);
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

// Where each word stands in the file as a token of its own (not followed
// by a regular byte; "stream" also inside "endstream"), found once, so that
// each candidate end costs a search in these lists rather than in the
// bytes.
class WordIndex {
 public:
  WordIndex(std::string_view data, std::string_view word) {
    for (size_t at = data.find(word); at != std::string_view::npos;
         at = data.find(word, at + word.size())) {
      const size_t after = at + word.size();
      if (after >= data.size() || !IsRegular(data[after])) at_.push_back(at);
    }
  }
  // The first place at or after `from` and before `to`.
  std::optional<size_t> First(size_t from, size_t to) const {
    auto it = std::lower_bound(at_.begin(), at_.end(), from);
    if (it == at_.end() || *it >= to) return std::nullopt;
    return *it;
  }

 private:
  std::vector<size_t> at_;
};

struct Words {
  explicit Words(std::string_view data)
      : trailer(data, "trailer"),
        stream(data, "stream"),
        prev(data, "/Prev"),
        xref(data, "/XRef") {}
  WordIndex trailer, stream, prev, xref;
};

// The number after the /Prev at `at`.
std::optional<uint64_t> PrevAt(std::string_view data, size_t at) {
  const size_t digits = SkipBounded(data, at + 5, IsSpace);
  return Number(data, digits, SkipBounded(data, digits, IsDigit));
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
bool NamesOwnSection(std::string_view data, const Words& words, size_t from,
                     const StartXref& start) {
  if (start.offset < from || start.offset >= start.keyword) return false;
  // Some writers name the line end before the section.
  const size_t at = SkipBounded(data, static_cast<size_t>(start.offset), IsSpace);
  if (at >= start.keyword) return false;
  // The section's dictionary: the trailer after a table, or the dictionary
  // between a cross-reference stream's header and its data.
  size_t dict = 0;
  size_t dict_end = start.keyword;
  if (KeywordAt(data, at, "xref")) {
    auto trailer = words.trailer.First(at, start.keyword);
    if (!trailer) return false;
    dict = *trailer;
  } else if (auto header = ObjectHeaderEnd(data, at); header && *header <= start.keyword) {
    dict = *header;
    dict_end = words.stream.First(dict, start.keyword).value_or(start.keyword);
    if (!words.xref.First(dict, dict_end)) return false;
  } else {
    return false;
  }
  auto prev_key = words.prev.First(dict, dict_end);
  if (!prev_key) return true;
  auto prev = PrevAt(data, *prev_key);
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
  const Words words(data);
  for (size_t at = data.find(kEof); at != std::string_view::npos;
       at = data.find(kEof, at + kEof.size())) {
    auto start = StartXrefBefore(data, at);
    if (!start || !NamesOwnSection(data, words, scan.ends.empty() ? 0 : scan.ends.back(), *start)) {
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
