/*
 * Splits a decoded object stream into numbered members without parsing them. IndexObjectStream
 * reads the header's pairs of number and offset; MemberText and Find then slice and search that
 * index. The returned views point into the string held by data, and stored offsets already include
 * /First.
 */
#include "engine/pdfcore/file/object_stream.h"

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/syntax/lexer.h"
#include "engine/pdfcore/syntax/number.h"

namespace brisven::pdfcore {
namespace {

std::optional<uint64_t> Unsigned(const syntax::Token& t) {
  if (t.type != syntax::TokenType::Number) return std::nullopt;
  syntax::Number n = syntax::ParseNumber(t.text);
  if (n.type != syntax::Number::Type::Integer || n.overflowed || n.integer < 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(n.integer);
}

}  // namespace

std::optional<std::string_view> ObjectStreamIndex::MemberText(size_t i) const {
  if (i >= members.size()) return std::nullopt;
  const size_t start = members[i].offset;
  // A member runs up to the next one's start, so white space after it is included. Offsets that go
  // backwards give nothing, as the subtraction would wrap.
  const size_t end = i + 1 < members.size() ? members[i + 1].offset : data->size();
  if (end < start) return std::nullopt;
  return std::string_view(*data).substr(start, end - start);
}

std::optional<size_t> ObjectStreamIndex::Find(uint32_t num, uint32_t hint) const {
  // With duplicate numbers a matching hint decides; otherwise the first match wins.
  if (hint < members.size() && members[hint].num == num) return hint;
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].num == num) return i;
  }
  return std::nullopt;
}

base::Result<ObjectStreamIndex> IndexObjectStream(const Dict& dict, std::string decoded) {
  auto n = dict.Get("N").AsInteger();
  auto first = dict.Get("First").AsInteger();
  if (!n || *n < 0 || *n > limits::kMaxObjectsPerStream) {
    return base::Fail("object stream /N missing or out of range");
  }
  if (!first || *first < 0 || static_cast<uint64_t>(*first) > decoded.size()) {
    return base::Fail("object stream /First missing or out of range");
  }
  ObjectStreamIndex index;
  index.data = std::make_shared<const std::string>(std::move(decoded));
  const std::string_view data(*index.data);
  const auto base = static_cast<size_t>(*first);
  const std::string_view header = data.substr(0, base);
  syntax::Lexer lex(header);
  size_t at = 0;
  // The header is nearly always plain digits and spaces: those are read
  // here; anything else (a sign, a point, a comment) the lexer reads.
  auto next = [&]() -> std::optional<uint64_t> {
    size_t p = at;
    while (p < header.size() && syntax::IsWhiteSpace(header[p])) ++p;
    uint64_t v = 0;
    size_t q = p;
    // Eighteen digits cannot overflow 64 bits. A longer run stops at a digit, fails the check
    // below and goes to the lexer.
    for (; q < header.size() && q - p < 18 && header[q] >= '0' && header[q] <= '9'; ++q) {
      v = v * 10 + static_cast<uint64_t>(header[q] - '0');
    }
    if (q > p && (q == header.size() || syntax::IsWhiteSpace(header[q]))) {
      at = q;
      return v;
    }
    // at has not moved, so the lexer rereads the whole token.
    lex.set_pos(at);
    auto read = Unsigned(lex.Next());
    at = lex.pos();
    return read;
  };
  for (int64_t i = 0; i < *n; ++i) {
    auto num = next();
    auto off = next();
    // A bad pair ends the list but keeps the members before it. With /First 4 and 6 bytes of data,
    // offsets up to 2 pass.
    if (!num || !off || *num > limits::kMaxObjectNumber || *off > data.size() - base) break;
    index.members.push_back({static_cast<uint32_t>(*num), base + static_cast<size_t>(*off)});
  }
  return index;
}

}  // namespace brisven::pdfcore
