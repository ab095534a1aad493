#include "engine/pdfcore/syntax/parser.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/syntax/number.h"
#include "engine/pdfcore/syntax/strings.h"

namespace brisven::pdfcore::syntax {
namespace {

constexpr std::string_view kEndstream = "endstream";
constexpr std::string_view kEndobj = "endobj";

// Whether a name holds # or NUL. A plain loop: find_first_of looks each
// byte up in the set by a call.
bool NeedsDecoding(std::string_view raw) {
  for (const char c : raw) {
    if (c == '#' || c == '\0') return true;
  }
  return false;
}

// A name's bytes as held: most names need no decoding and are taken as
// they stand.
std::optional<Object> NameObject(std::string_view raw) {
  if (!NeedsDecoding(raw)) return Object::Name(raw);
  auto name = DecodeName(raw);
  if (!name) return std::nullopt;
  return Object::Name(*name);
}

base::Error SyntaxError(size_t at, std::string_view what) {
  return base::Error("syntax error at offset " + std::to_string(at) + ": " + std::string(what));
}

// A non-negative integer that fits an object or generation number.
std::optional<uint32_t> RefPart(const Number& n) {
  if (n.type != Number::Type::Integer || n.overflowed || n.integer < 0 ||
      n.integer > int64_t{UINT32_MAX}) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(n.integer);
}

std::optional<uint32_t> RefPart(const Token& t) {
  if (t.type != TokenType::Number) return std::nullopt;
  return RefPart(ParseNumber(t.text));
}

// Elements gathered for the arrays and dictionaries being read, one buffer
// per nesting level, kept from one parse to the next on the same thread:
// each array or dictionary then costs one allocation, at its final size,
// instead of one per doubling of its vector.
struct Scratch {
  std::vector<Array> arrays;
  std::vector<std::vector<DictEntry>> dicts;
  bool busy = false;
};

// Buffers that grew for an unusually large value are let go afterwards.
constexpr size_t kScratchKeep = 4096;

template <class T>
std::vector<T>& Level(std::vector<std::vector<T>>& levels, int depth) {
  const auto at = static_cast<size_t>(depth);
  if (levels.size() <= at) levels.resize(at + 1);
  levels[at].clear();
  return levels[at];
}

template <class T>
std::vector<T> TakeLevel(std::vector<std::vector<T>>& levels, int depth) {
  std::vector<T>& buffer = levels[static_cast<size_t>(depth)];
  if (buffer.size() > kScratchKeep) return std::exchange(buffer, {});  // copying would double it
  std::vector<T> out(std::make_move_iterator(buffer.begin()),
                     std::make_move_iterator(buffer.end()));
  buffer.clear();
  if (buffer.capacity() > kScratchKeep) std::vector<T>().swap(buffer);
  return out;
}

class ValueParser {
 public:
  explicit ValueParser(Lexer& lex) : lex_(lex) {
    static thread_local Scratch shared;
    // A parse started while another is under way on this thread (none
    // does today) gets buffers of its own.
    if (!shared.busy) {
      scratch_ = &shared;
      shared.busy = true;
    } else {
      scratch_ = &own_;
    }
  }
  ~ValueParser() {
    if (scratch_ != &own_) scratch_->busy = false;
  }
  ValueParser(const ValueParser&) = delete;
  ValueParser& operator=(const ValueParser&) = delete;

  base::Result<Object> Parse(const Token& first, int depth) {
    switch (first.type) {
      case TokenType::Number:
        return ParseNumberOrRef(first);
      case TokenType::Name: {
        auto name = NameObject(first.text);
        if (!name) return base::Fail(SyntaxError(first.start, "invalid name"));
        return std::move(*name);
      }
      case TokenType::String:
        return Object::String(first.text);
      case TokenType::HexString: {
        auto digits = NormaliseHex(first.text);
        if (!digits) return Object();
        return Object::HexString(*digits);
      }
      case TokenType::ArrayOpen:
        return ParseArray(first, depth + 1);
      case TokenType::DictOpen:
        return ParseDict(first, depth + 1);
      case TokenType::Keyword:
        if (IsKeywordAnyCase(first, "null")) return Object();
        if (IsKeywordAnyCase(first, "true")) return Object::Boolean(true);
        if (IsKeywordAnyCase(first, "false")) return Object::Boolean(false);
        return base::Fail(SyntaxError(first.start, "unexpected keyword"));
      case TokenType::End:
        return base::Fail(SyntaxError(first.start, "unexpected end of data"));
      case TokenType::Error:
        return base::Fail(SyntaxError(first.start, first.text));
      case TokenType::ArrayClose:
      case TokenType::DictClose:
        return base::Fail(SyntaxError(first.start, "unexpected closing bracket"));
    }
    return base::Fail(SyntaxError(first.start, "unexpected token"));
  }

 private:
  base::Result<Object> ParseNumberOrRef(const Token& first) {
    const Number n = first.start == number_at_ ? number_ : ParseNumber(first.text);
    if (auto num = RefPart(n)) {
      const size_t save = lex_.pos();
      Token second = Next();
      size_t second_end = lex_.pos();
      std::optional<uint32_t> gen;
      if (second.type == TokenType::Number) {
        // Read once: should it start no reference, it is the next value.
        number_ = ParseNumber(second.text);
        number_at_ = second.start;
        gen = RefPart(number_);
      }
      if (gen) {
        // Only a token that begins with R can be the keyword R.
        lex_.SkipSpace();
        if (lex_.pos() < lex_.data().size() && lex_.data()[lex_.pos()] == 'R') {
          Token third = lex_.Next();
          if (IsKeyword(third, "R")) return Object::Reference(Ref{*num, *gen});
        }
      }
      lex_.set_pos(save);
      // Not a reference: the token after the number is read next anyway.
      ahead_ = second;
      ahead_from_ = save;
      ahead_end_ = second_end;
      has_ahead_ = true;
    }
    switch (n.type) {
      case Number::Type::Integer:
        return Object::Integer(n.integer);
      case Number::Type::Real:
        return Object::Real(n.real);
      case Number::Type::Invalid:
        break;
    }
    return Object();
  }

  base::Result<Object> ParseArray(const Token& open, int depth) {
    if (depth > limits::kMaxNestingDepth) {
      return base::Fail(SyntaxError(open.start, "nesting too deep"));
    }
    // Buffers of deeper levels are only used by nested values, which are
    // done before this level's buffer is touched again; it is looked up by
    // depth each time since adding levels moves the buffers.
    Level(scratch_->arrays, depth);
    for (;;) {
      Token t = Next();
      if (t.type == TokenType::ArrayClose) break;
      if (t.type == TokenType::End)
        return base::Fail(SyntaxError(open.start, "unterminated array"));
      auto v = Parse(t, depth);
      if (!v) return v;
      scratch_->arrays[static_cast<size_t>(depth)].push_back(std::move(*v));
    }
    return Object::MakeArray(TakeLevel(scratch_->arrays, depth));
  }

  base::Result<Object> ParseDict(const Token& open, int depth) {
    if (depth > limits::kMaxNestingDepth) {
      return base::Fail(SyntaxError(open.start, "nesting too deep"));
    }
    Level(scratch_->dicts, depth);
    for (;;) {
      Token key = Next();
      if (key.type == TokenType::DictClose) break;
      if (key.type == TokenType::End) {
        return base::Fail(SyntaxError(open.start, "unterminated dictionary"));
      }
      if (key.type != TokenType::Name) {
        return base::Fail(SyntaxError(key.start, "dictionary key is not a name"));
      }
      auto name = NameObject(key.text);
      if (!name) return base::Fail(SyntaxError(key.start, "invalid name"));
      Token t = Next();
      if (t.type == TokenType::DictClose) break;  // a key without a value: nothing to keep
      auto v = Parse(t, depth);
      if (!v) return v;
      scratch_->dicts[static_cast<size_t>(depth)].push_back(
          DictEntry{std::move(*name), std::move(*v)});
    }
    return Object::MakeDict(Dict::FromEntries(TakeLevel(scratch_->dicts, depth)));
  }

  // The next token. A number followed by another token that is not the
  // rest of a reference leaves that token here, lexed once for both.
  Token Next() {
    if (has_ahead_ && lex_.pos() == ahead_from_) {
      has_ahead_ = false;
      lex_.set_pos(ahead_end_);
      return ahead_;
    }
    has_ahead_ = false;
    return lex_.Next();
  }

  Lexer& lex_;
  Scratch* scratch_;
  Scratch own_;
  bool has_ahead_ = false;
  Token ahead_;
  size_t ahead_from_ = 0;
  size_t ahead_end_ = 0;
  // The number read from the token that starts at number_at_.
  Number number_;
  size_t number_at_ = SIZE_MAX;
};

}  // namespace

base::Result<Object> ParseDirect(std::string_view data, size_t pos, size_t* end) {
  Lexer lex(data, pos);
  ValueParser parser(lex);
  auto v = parser.Parse(lex.Next(), 0);
  if (v && end) *end = lex.pos();
  return v;
}

size_t StreamDataStart(std::string_view data, size_t after_keyword) {
  size_t p = after_keyword;
  size_t q = p;
  while (q < data.size() && (data[q] == ' ' || data[q] == '\t')) ++q;
  if (q < data.size() && (data[q] == '\r' || data[q] == '\n')) p = q;
  if (p < data.size() && data[p] == '\r') {
    ++p;
    if (p < data.size() && data[p] == '\n') ++p;
  } else if (p < data.size() && data[p] == '\n') {
    ++p;
  }
  return p;
}

bool EndstreamFollows(std::string_view data, size_t pos) {
  while (pos < data.size() && IsWhiteSpace(data[pos])) ++pos;
  return data.substr(pos, kEndstream.size()) == kEndstream;
}

std::optional<ObjectHeader> ReadObjectHeader(std::string_view data, size_t pos) {
  Lexer lex(data, pos);
  auto num = RefPart(lex.Next());
  if (!num) return std::nullopt;
  auto gen = RefPart(lex.Next());
  if (!gen) return std::nullopt;
  if (!IsKeyword(lex.Next(), "obj")) return std::nullopt;
  return ObjectHeader{Ref{*num, *gen}, lex.pos()};
}

base::Result<IndirectObject> ParseIndirectObject(std::string_view data, size_t pos,
                                                 const std::shared_ptr<const void>& keep,
                                                 const LengthResolver& length) {
  auto header = ReadObjectHeader(data, pos);
  if (!header) return base::Fail(SyntaxError(pos, "no object header"));
  IndirectObject out;
  out.ref = header->ref;
  Lexer lex(data, header->body);
  Token first = lex.Next();
  if (IsKeyword(first, "endobj") || first.type == TokenType::End) {
    out.end = lex.pos();
    return out;
  }
  ValueParser parser(lex);
  auto value = parser.Parse(first, 0);
  if (!value) return base::Fail(value.error());
  out.value = std::move(*value);
  out.end = lex.pos();

  Token next = lex.Next();
  if (IsKeyword(next, "endobj")) {
    out.end = lex.pos();
    return out;
  }
  if (!IsKeyword(next, "stream") || out.value.kind() != Kind::Dictionary) return out;

  Dict dict = std::move(*out.value.AsDict());
  const size_t start = StreamDataStart(data, next.start + next.text.size());
  std::optional<int64_t> declared;
  const Object& len = dict.Get("Length");
  if (auto i = len.AsInteger()) {
    declared = i;
  } else if (auto r = len.AsRef()) {
    if (length) declared = length(*r);
  }
  const bool fits =
      declared && *declared >= 0 && static_cast<uint64_t>(*declared) <= data.size() - start;
  const size_t declared_end = fits ? start + static_cast<size_t>(*declared) : 0;
  size_t size = 0;
  size_t stop = std::string_view::npos;
  if (fits && EndstreamFollows(data, declared_end)) {
    size = static_cast<size_t>(*declared);
  } else if (stop = data.find(kEndstream, start); fits && data.find(kEndobj, declared_end) < stop) {
    // The object ends before any endstream keyword, so its own keyword is
    // misspelt: searching on would swallow the objects that follow.
    size = static_cast<size_t>(*declared);
  } else {
    if (stop == std::string_view::npos)
      return base::Fail(SyntaxError(start, "stream without endstream"));
    while (stop > start && (data[stop - 1] == '\n' || data[stop - 1] == '\r')) --stop;
    size = stop - start;
    dict.Set("Length", Object::Integer(static_cast<int64_t>(size)));
  }
  out.value = Object::Stream(std::move(dict), SharedBytes(keep, data.substr(start, size)));

  size_t after = start + size;
  if (EndstreamFollows(data, after)) after = data.find(kEndstream, after) + kEndstream.size();
  lex.set_pos(after);
  out.end = after;
  Token tail = lex.Next();
  if (IsKeyword(tail, "endobj")) out.end = lex.pos();
  return out;
}

}  // namespace brisven::pdfcore::syntax
