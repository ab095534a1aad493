/*
 * Produces a number-sorted list of object entries and a merged trailer, either by following
 * startxref and the /Prev chain or by scanning the bytes for object headers. The chain reader goes
 * from the newest section to older ones and gives up at the first one it cannot read. Both routes
 * feed Merger, where the first entry for a number wins, so the scan hands over its finds from last
 * to first. OffsetsHold compares a finished list with the file and relies on the sorting done by
 * Merger::Take.
 */
#include "engine/pdfcore/file/xref.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "engine/base/interrupt.h"
#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/syntax/lexer.h"
#include "engine/pdfcore/syntax/number.h"
#include "engine/pdfcore/syntax/parser.h"

namespace brisven::pdfcore {
namespace {

using syntax::IsKeyword;
using syntax::Lexer;
using syntax::Token;
using syntax::TokenType;

// Only these keys reach the merged trailer. Keys that describe a single section, such as /Prev,
// /XRefStm or /W, stay behind with it.
constexpr std::string_view kTrailerKeys[] = {"Encrypt", "ID", "Info", "Root", "Size"};
// Numbers run from 0 to the maximum, hence the extra one; widening first keeps the sum from
// wrapping.
constexpr uint64_t kMaxEntries = uint64_t{limits::kMaxObjectNumber} + 1;

std::string At(uint64_t offset) { return " at offset " + std::to_string(offset); }

// Reals and overflowed integers give nothing, so the callers' range checks work on the number as
// written.
std::optional<int64_t> IntToken(const Token& t) {
  if (t.type != TokenType::Number) return std::nullopt;
  syntax::Number n = syntax::ParseNumber(t.text);
  if (n.type != syntax::Number::Type::Integer || n.overflowed) return std::nullopt;
  return n.integer;
}

// Sections arrive newest first; the first entry given for a number wins.
class Merger {
 public:
  // A cross-reference stream's entries, in order.
  void AddAll(std::vector<XrefEntry> section) {
    // TakeWhole moves the section out only when it returns true. After false the section is
    // untouched and can still be walked.
    if (TakeWhole(section)) return;
    for (const XrefEntry& e : section) Add(e);
  }

  // A classic table's entries: in-use entries before free ones.
  void AddTable(std::vector<XrefEntry> table) {
    if (TakeWhole(table)) return;
    // The order matters when one table lists a number twice: the in-use entry is added first and
    // the later free one is ignored.
    for (const XrefEntry& e : table) {
      if (e.type != EntryType::Free) Add(e);
    }
    for (const XrefEntry& e : table) {
      if (e.type == EntryType::Free) Add(e);
    }
  }

  void Add(const XrefEntry& e) {
    // One bit per object number up to the highest seen. The readers cap numbers at
    // kMaxObjectNumber, which also bounds this vector.
    if (e.num >= seen_.size()) seen_.resize(size_t{e.num} + 1, false);
    if (seen_[e.num]) return;
    seen_[e.num] = true;
    entries_.push_back(e);
  }

  std::vector<XrefEntry> Take() {
    // Also ensures that the list is not empty and that its front after sorting is object 0, which
    // the last assignment relies on.
    Add(XrefEntry{});  // object 0 is free whatever the sections say
    auto by_num = [](const XrefEntry& a, const XrefEntry& b) { return a.num < b.num; };
    if (!std::is_sorted(entries_.begin(), entries_.end(), by_num)) {
      std::sort(entries_.begin(), entries_.end(), by_num);
    }
    // Replaces whatever a section said about object 0, for instance an in-use entry with an
    // offset.
    entries_.front() = XrefEntry{};
    return std::move(entries_);
  }

 private:
  // The common file has one section with each number once, in ascending
  // order: nothing to choose between, so it is taken as it stands rather
  // than copied entry by entry.
  bool TakeWhole(std::vector<XrefEntry>& section) {
    // Older sections must not be taken whole, as their entries have to give way to those already
    // held.
    if (!entries_.empty()) return false;
    for (size_t i = 1; i < section.size(); ++i) {
      // Equal neighbours fail as well as descending ones: 3, 3 needs the duplicate check in Add,
      // and 5, 4 needs the slow path too.
      if (section[i - 1].num >= section[i].num) return false;
    }
    if (!section.empty()) seen_.resize(size_t{section.back().num} + 1, false);
    // The numbers still have to be marked, or an older section could add second entries for them.
    for (const XrefEntry& e : section) seen_[e.num] = true;
    entries_ = std::move(section);
    return true;
  }

  std::vector<bool> seen_;
  std::vector<XrefEntry> entries_;
};

// Keys the newer sections did not give are taken from this older one.
void MergeTrailer(Dict& into, const Dict& section) {
  for (std::string_view key : kTrailerKeys) {
    if (!into.Has(key)) {
      if (const Object* v = section.Find(key)) into.Set(key, *v);
    }
  }
}

struct Section {
  std::vector<XrefEntry> entries;
  Dict dict;
};

// Reads subsections until the trailer keyword, then the dictionary after it. Running out of input
// does not loop: a token that is no integer fails the next subsection or entry.
base::Result<Section> ReadTable(std::string_view data, uint64_t offset) {
  Lexer lex(data, offset);
  if (!IsKeyword(lex.Next(), "xref")) return base::Fail("no xref keyword" + At(offset));
  Section section;
  for (;;) {
    Token a = lex.Next();
    if (IsKeyword(a, "trailer")) break;
    auto start = IntToken(a);
    auto count = IntToken(lex.Next());
    // start is checked before it is subtracted, so the difference is at least 1. With start at
    // kMaxObjectNumber a count of 1 is accepted and 2 is not.
    if (!start || !count || *start < 0 || *count < 0 ||
        static_cast<uint64_t>(*start) > limits::kMaxObjectNumber ||
        static_cast<uint64_t>(*count) > kMaxEntries - static_cast<uint64_t>(*start)) {
      return base::Fail("malformed cross-reference subsection" + At(a.start));
    }
    // Each entry takes at least six bytes, whatever the count claims.
    section.entries.reserve(section.entries.size() +
                            std::min(static_cast<size_t>(*count), (data.size() - lex.pos()) / 6));
    for (int64_t i = 0; i < *count; ++i) {
      Token off_tok = lex.Next(), gen_tok = lex.Next(), type_tok = lex.Next();
      auto off = IntToken(off_tok);
      auto gen = IntToken(gen_tok);
      const bool in_use = IsKeyword(type_tok, "n");
      if (!off || !gen || *off < 0 || *gen < 0 || *gen > int64_t{UINT32_MAX} ||
          (!in_use && !IsKeyword(type_tok, "f"))) {
        return base::Fail("malformed cross-reference entry" + At(off_tok.start));
      }
      XrefEntry e;
      e.num = static_cast<uint32_t>(*start + i);
      e.gen = static_cast<uint32_t>(*gen);
      if (in_use) {
        // Offsets below 9 cannot hold an object after the header; such an
        // entry is ignored, except object 0 at offset 0, which is free.
        if (*off < 9) {
          // A skipped entry is not recorded at all, so an older section may still supply the
          // object. Object 0 at offset 0 goes on with the default type.
          if (e.num != 0 || *off != 0) continue;
        } else {
          e.type = EntryType::InUse;
          e.offset = static_cast<uint64_t>(*off);
        }
      }
      section.entries.push_back(e);
    }
  }
  auto trailer = syntax::ParseDirect(data, lex.pos());
  if (!trailer || trailer->kind() != Kind::Dictionary) {
    return base::Fail("malformed trailer dictionary" + At(lex.pos()));
  }
  section.dict = std::move(*trailer->AsDict());
  return section;
}

// Reads the big-endian field of `width` bytes at `p`.
uint64_t Field(const unsigned char* p, int64_t width) {
  // A width of 0 gives 0, and 8 bytes fill the result exactly. The bytes 01 02 give 258.
  uint64_t v = 0;
  for (int64_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

base::Result<Section> ReadXrefStream(std::string_view data, uint64_t offset,
                                     const std::shared_ptr<const void>& keep,
                                     DecodeBudget& budget) {
  auto obj = syntax::ParseIndirectObject(data, offset, keep, {});
  if (!obj) return base::Wrapf("cross-reference stream" + At(offset), obj.error());
  const StreamRep* stream = obj->value.AsStream();
  if (stream == nullptr) return base::Fail("no cross-reference stream" + At(offset));
  const Dict& dict = stream->dict;

  const Array* w = dict.Get("W").AsArray();
  int64_t widths[3] = {};
  if (w == nullptr || w->size() < 3) return base::Fail("cross-reference stream without /W");
  for (int i = 0; i < 3; ++i) {
    // Field returns 64 bits, so no column may be wider than 8 bytes.
    auto v = (*w)[i].AsInteger();
    if (!v || *v < 0 || *v > 8) return base::Fail("cross-reference stream /W out of range");
    widths[i] = *v;
  }
  const int64_t entry_width = widths[0] + widths[1] + widths[2];
  // The row count below divides by this width.
  if (entry_width == 0) return base::Fail("cross-reference stream /W is all zeros");

  auto size = dict.Get("Size").AsInteger();
  if (!size || *size < 0 || static_cast<uint64_t>(*size) > kMaxEntries) {
    return base::Fail("cross-reference stream /Size out of range");
  }
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // (first number, count)
  if (const Array* index = dict.Get("Index").AsArray()) {
    if (index->size() % 2 != 0) return base::Fail("cross-reference stream /Index is odd");
    // Ranges may overlap, so bounding each one is not enough; the sum of their counts is held to
    // kMaxEntries too.
    uint64_t total = 0;
    for (size_t i = 0; i < index->size(); i += 2) {
      auto first = (*index)[i].AsInteger();
      auto count = (*index)[i + 1].AsInteger();
      if (!first || !count || *first < 0 || *count < 0 ||
          static_cast<uint64_t>(*first) > limits::kMaxObjectNumber ||
          static_cast<uint64_t>(*count) > kMaxEntries - static_cast<uint64_t>(*first) ||
          static_cast<uint64_t>(*count) > kMaxEntries - total) {
        return base::Fail("cross-reference stream /Index out of range");
      }
      total += static_cast<uint64_t>(*count);
      ranges.emplace_back(static_cast<uint64_t>(*first), static_cast<uint64_t>(*count));
    }
  } else {
    ranges.emplace_back(0, static_cast<uint64_t>(*size));
  }

  auto decoded = budget.DecodeFully(dict, stream->data.view());
  if (!decoded) return base::Wrapf("cross-reference stream" + At(offset), decoded.error());
  const auto* p = reinterpret_cast<const unsigned char*>(decoded->data());
  // An incomplete row at the end is dropped: 50 bytes with /W [1 4 2] make 7 rows.
  const size_t available = decoded->size() / static_cast<size_t>(entry_width);

  Section section;
  size_t k = 0;
  for (auto [first, count] : ranges) {
    // k counts rows across all ranges while i restarts in each. With /Index [0 5 10 2], row 4 is
    // object 4 and row 5 is object 10. Data shorter than the ranges claim ends the section early
    // without an error.
    for (uint64_t i = 0; i < count && k < available; ++i, ++k) {
      const unsigned char* e = p + k * static_cast<size_t>(entry_width);
      // A type column of width 0 means that each row is type 1, an object in use.
      const uint64_t type = widths[0] == 0 ? 1 : Field(e, widths[0]);
      const uint64_t f2 = Field(e + widths[0], widths[1]);
      const uint64_t f3 = Field(e + widths[0] + widths[1], widths[2]);
      XrefEntry entry;
      entry.num = static_cast<uint32_t>(first + i);
      if (type == 0) {
        // Columns may hold up to 64 bits. Clamping keeps an oversized generation from wrapping
        // round to a small, plausible one.
        entry.gen = static_cast<uint32_t>(std::min<uint64_t>(f3, UINT32_MAX));
      } else if (type == 1) {
        entry.type = EntryType::InUse;
        entry.offset = f2;
        entry.gen = static_cast<uint32_t>(std::min<uint64_t>(f3, UINT32_MAX));
      } else if (type == 2) {
        // Here f2 is the containing object stream's number and f3 the index inside it. Cutting
        // down an oversized value would point at a different object, so the row is dropped; k
        // still advances, keeping later rows aligned.
        if (f2 > limits::kMaxObjectNumber || f3 > UINT32_MAX) continue;
        entry.type = EntryType::Compressed;
        entry.offset = f2;
        entry.index = static_cast<uint32_t>(f3);
      } else {
        continue;  // other types read as references to nothing
      }
      section.entries.push_back(entry);
    }
  }
  section.dict = dict;
  return section;
}

// For /Prev and /XRefStm a missing, negative or non-integer value counts as not given, which ends
// the chain or skips the stream instead of failing.
std::optional<uint64_t> NonNegative(const Object& v) {
  auto i = v.AsInteger();
  if (!i || *i < 0) return std::nullopt;
  return static_cast<uint64_t>(*i);
}

}  // namespace

base::Result<XrefData> ReadXrefChain(std::string_view data, const std::shared_ptr<const void>& keep,
                                     DecodeBudget& budget) {
  // Updates are appended to a PDF, so the last startxref leads to the newest section.
  const size_t sx = data.rfind("startxref");
  if (sx == std::string_view::npos) return base::Fail("no startxref");
  Lexer lex(data, sx + 9);
  auto first = IntToken(lex.Next());
  if (!first || *first < 0) return base::Fail("startxref without an offset");

  XrefData out;
  Merger merger;
  // Holds the offsets of /Prev sections and /XRefStm streams alike.
  std::set<uint64_t> visited;
  std::optional<uint64_t> next = static_cast<uint64_t>(*first);
  int sections = 0;
  // Run before each section is read. A hybrid table with its stream counts as two towards the
  // limit.
  auto enter = [&](uint64_t offset) -> base::Status {
    if (++sections > limits::kMaxXrefSections) {
      return base::Fail("more than " + std::to_string(limits::kMaxXrefSections) +
                        " cross-reference sections");
    }
    if (offset >= data.size()) {
      return base::Fail("cross-reference section" + At(offset) + " is past the end of the file");
    }
    return {};
  };
  while (next) {
    const uint64_t offset = *next;
    // The loop ends unless this section names a /Prev.
    next.reset();
    if (!visited.insert(offset).second) {
      // A section that leads back to itself leaves the older sections
      // unreachable: the chain cannot be trusted.
      return base::Fail("cross-reference chain loops back to offset " + std::to_string(offset));
    }
    if (auto s = enter(offset); !s) return base::Fail(s.error());
    Lexer probe(data, offset);
    Token t = probe.Next();
    Dict section_dict;
    if (IsKeyword(t, "xref")) {
      // The table is read from the token's start, since the probe may have skipped white space
      // after the offset.
      auto table = ReadTable(data, t.start);
      if (!table) return base::Fail(table.error());
      std::optional<Section> stream;
      // A stream offset already visited is passed over and the table is used alone, whereas a
      // repeated /Prev offset fails the whole chain.
      if (auto stm = NonNegative(table->dict.Get("XRefStm")); stm && visited.insert(*stm).second) {
        if (auto s = enter(*stm); !s) return base::Fail(s.error());
        auto read = ReadXrefStream(data, *stm, keep, budget);
        if (!read) return base::Fail(read.error());
        stream = std::move(*read);
        out.xref_stream_offsets.push_back(*stm);
      }
      // In a hybrid file the table's own in-use entries come first; the
      // stream then supplies the objects the table lists as free.
      if (stream) {
        // Three steps keep the priorities. If the table has object 3 in use and object 7 free, 3
        // keeps the table's offset, while the stream's entry for 7 goes in before the table's free
        // one and wins.
        for (const XrefEntry& e : table->entries) {
          if (e.type != EntryType::Free) merger.Add(e);
        }
        merger.AddAll(std::move(stream->entries));
        for (const XrefEntry& e : table->entries) {
          if (e.type == EntryType::Free) merger.Add(e);
        }
      } else {
        merger.AddTable(std::move(table->entries));
      }
      section_dict = std::move(table->dict);
    } else if (t.type == TokenType::Number) {
      auto stream = ReadXrefStream(data, offset, keep, budget);
      if (!stream) return base::Fail(stream.error());
      merger.AddAll(std::move(stream->entries));
      out.xref_stream_offsets.push_back(offset);
      section_dict = std::move(stream->dict);
    } else {
      return base::Fail("no cross-reference section" + At(offset));
    }
    MergeTrailer(out.trailer, section_dict);
    // In a hybrid file this is the table's dictionary; the stream beside it contributes entries
    // only.
    next = NonNegative(section_dict.Get("Prev"));
  }
  out.entries = merger.Take();
  // Collected newest first, which need not be file order.
  std::sort(out.xref_stream_offsets.begin(), out.xref_stream_offsets.end());
  return out;
}

bool OffsetsHold(std::string_view data, const XrefData& xref) {
  auto find = [&](uint64_t num) {
    // The binary search depends on the entries being sorted by number.
    auto it = std::lower_bound(xref.entries.begin(), xref.entries.end(), num,
                               [](const XrefEntry& e, uint64_t n) { return e.num < n; });
    return it != xref.entries.end() && it->num == num ? &*it : nullptr;
  };
  for (const XrefEntry& e : xref.entries) {
    if (e.type == EntryType::InUse) {
      if (e.offset >= data.size()) return false;
      auto header = syntax::ReadObjectHeader(data, static_cast<size_t>(e.offset));
      // Both number and generation must match the header found there; one mismatch rejects the
      // entire list.
      if (!header || header->ref != Ref{e.num, e.gen}) return false;
    } else if (e.type == EntryType::Compressed) {
      // A compressed entry's offset is its container's object number. The container has to be
      // listed as in use, and its contents are not looked into here.
      const XrefEntry* container = find(e.offset);
      if (container == nullptr || container->type != EntryType::InUse) return false;
    }
  }
  return true;
}

// --- rebuild ---------------------------------------------------------------

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The start of "num gen " before the "obj" at `k`, with the numbers.
struct HeaderMatch {
  size_t start;
  Ref ref;
};

std::optional<uint64_t> DigitsBefore(std::string_view data, size_t& i) {
  size_t end = i;
  while (i > 0 && IsDigit(data[i - 1]) && end - i < 10) --i;
  // Steps back over at most ten digits, so the value fits easily in 64 bits. A further digit in
  // front means the number is longer, and it is refused rather than cut.
  if (i == end || (i > 0 && IsDigit(data[i - 1]))) return std::nullopt;
  uint64_t v = 0;
  for (size_t j = i; j < end; ++j) v = v * 10 + static_cast<uint64_t>(data[j] - '0');
  return v;
}

// Moves i back over white space and requires at least one such byte.
bool SpaceBefore(std::string_view data, size_t& i) {
  size_t end = i;
  while (i > 0 && syntax::IsWhiteSpace(data[i - 1])) --i;
  return i < end;
}

// Works backwards from the keyword. For "12 0 obj" with k = 5, i goes to 4 past the space, to 3
// with generation 0, to 2 past the next space and to 0 with number 12. "endobj" fails at the first
// step, having no space before "obj", and "object" fails the check on the byte after it.
std::optional<HeaderMatch> MatchHeaderBefore(std::string_view data, size_t k) {
  const size_t after = k + 3;
  if (after < data.size() && !syntax::IsWhiteSpace(data[after]) &&
      !syntax::IsDelimiter(data[after])) {
    return std::nullopt;
  }
  size_t i = k;
  if (!SpaceBefore(data, i)) return std::nullopt;
  auto gen = DigitsBefore(data, i);
  if (!gen || !SpaceBefore(data, i)) return std::nullopt;
  auto num = DigitsBefore(data, i);
  if (!num || *num > limits::kMaxObjectNumber || *gen > UINT32_MAX) return std::nullopt;
  return HeaderMatch{i, Ref{static_cast<uint32_t>(*num), static_cast<uint32_t>(*gen)}};
}

// The next "endstream" at or after a position that only moves forward, so
// that the whole scan searches each byte once.
class EndstreamFinder {
 public:
  explicit EndstreamFinder(std::string_view data) : data_(data) {}
  size_t From(size_t pos) {
    // npos compares above every position: once nothing is found, nothing
    // further on will be either.
    if (!searched_ || found_ < pos) {
      found_ = data_.find("endstream", pos);
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view data_;
  size_t found_ = std::string_view::npos;
  bool searched_ = false;
};

// pos is the first digit of an object header or the start of "trailer"; body is the byte after the
// keyword, where parsing begins. ref has meaning only for objects.
struct Event {
  size_t pos;
  size_t body;
  bool is_object;
  Ref ref;
};

}  // namespace

base::Result<XrefData> ScanForObjects(std::string_view data, base::ResidentPages* pages) {
  std::vector<Event> events;
  for (size_t k = data.find("obj"); k != std::string_view::npos; k = data.find("obj", k + 3)) {
    if (auto m = MatchHeaderBefore(data, k)) events.push_back({m->start, k + 3, true, m->ref});
  }
  // Marks where the object events end and the trailer events begin. Each run is already in file
  // order, so one merge orders them all.
  const size_t objects = events.size();
  for (size_t k = data.find("trailer"); k != std::string_view::npos;
       k = data.find("trailer", k + 7)) {
    events.push_back({k, k + 7, false, {}});
  }
  std::inplace_merge(events.begin(), events.begin() + static_cast<ptrdiff_t>(objects), events.end(),
                     [](const Event& a, const Event& b) { return a.pos < b.pos; });

  XrefData out;
  out.rebuilt = true;
  std::vector<XrefEntry> found;
  std::vector<Dict> trailers;
  EndstreamFinder endstream(data);
  size_t skip_until = 0;
  for (size_t j = 0; j < events.size(); ++j) {
    const Event& ev = events[j];
    // The event lies in stream data already passed over, where header-like bytes define nothing.
    if (ev.pos < skip_until) continue;
    if (auto st = base::CheckInterrupted(); !st) return std::unexpected(st.error());
    if (pages) pages->Reading(ev.pos);
    // An object's syntax cannot run into the next header: parsing stops
    // there, which keeps the whole scan linear in the file size.
    const size_t window_end = j + 1 < events.size() ? events[j + 1].pos : data.size();
    const std::string_view window = data.substr(0, window_end);
    size_t end = 0;
    auto value = syntax::ParseDirect(window, ev.body, &end);
    if (!ev.is_object) {
      if (value && value->kind() == Kind::Dictionary) trailers.push_back(*value->AsDict());
      continue;
    }
    // Recorded before the value is judged, so an object that fails to parse or is no dictionary
    // still gets its entry.
    found.push_back(XrefEntry{
        .num = ev.ref.num, .gen = ev.ref.gen, .type = EntryType::InUse, .offset = ev.pos});
    if (!value || value->kind() != Kind::Dictionary) continue;
    skip_until = end;
    Lexer lex(window, end);
    Token t = lex.Next();
    if (!IsKeyword(t, "stream")) continue;
    const Dict& dict = *value->AsDict();
    // Uses the whole file and not the window, since a header-like run of bytes inside the stream
    // data may have ended the window early.
    const size_t start = syntax::StreamDataStart(data, t.start + t.text.size());
    const auto len = dict.Get("Length").AsInteger();
    const bool fits = len && *len >= 0 && static_cast<uint64_t>(*len) <= data.size() - start;
    const size_t declared_end = fits ? start + static_cast<size_t>(*len) : 0;
    // /Length is believed only when endstream really follows the data it measures. Data that
    // itself contains the word endstream is then still skipped in full.
    if (fits && syntax::EndstreamFollows(data, declared_end)) {
      skip_until = data.find("endstream", declared_end) + 9;
    } else if (const size_t stop = endstream.From(start);
               fits && declared_end < window_end && window.find("endobj", declared_end) < stop) {
      // The object ends before any endstream keyword, so its own is
      // misspelt: the objects up to the next stream's keyword are not data.
      skip_until = declared_end;
    } else if (stop != std::string_view::npos) {
      // Without a usable /Length the nearest endstream closes the data. When there is none,
      // nothing more is skipped and later headers are examined as usual.
      skip_until = stop + 9;
    }
    const Object& type = dict.Get("Type");
    // Noted for each definition met, even one that a later definition of the same number replaces.
    if (type.IsName("ObjStm")) out.object_stream_offsets.push_back(ev.pos);
    if (type.IsName("XRef")) {
      out.xref_stream_offsets.push_back(ev.pos);
      // A cross-reference stream's dictionary doubles as a trailer and takes its place among them
      // in file order.
      trailers.push_back(dict);
    }
  }

  // The last definition in the file wins.
  std::stable_sort(found.begin(), found.end(),
                   [](const XrefEntry& a, const XrefEntry& b) { return a.num < b.num; });
  Merger merger;
  // The stable sort keeps file order within a number, so walking backwards offers the last
  // definition first. With object 4 at offsets 100 and 900, 900 is added and 100 is ignored.
  for (size_t i = found.size(); i-- > 0;) merger.Add(found[i]);
  out.entries = merger.Take();
  // The last trailer in the file has priority, and earlier ones fill in only the keys it lacks.
  for (size_t i = trailers.size(); i-- > 0;) MergeTrailer(out.trailer, trailers[i]);
  return out;
}

}  // namespace brisven::pdfcore
