#include "engine/pkg/policy/json_reader.h"

#include <optional>
#include <string>

#include "engine/base/text.h"

// Lengths as size_t, so that a string of more than 4 GiB is not cut short.
#define RAPIDJSON_NO_SIZETYPEDEFINE
namespace rapidjson {
typedef ::std::size_t SizeType;
}
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace brisven::policy {
namespace {

// Iterative: nesting costs heap, never native stack. Numbers as text: their
// values are never used, so only their syntax is checked.
constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `pos`, if there is one.
std::optional<unsigned> UnicodeEscapeAt(std::string_view text, size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
  unsigned v = 0;
  for (size_t i = pos + 2; i < pos + 6; ++i) {
    const int h = HexValue(text[i]);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(h);
  }
  return v;
}

enum class NumberContext { kInNumber, kAfterDot, kInExponent };

const char* ContextText(NumberContext c) {
  switch (c) {
    case NumberContext::kInNumber:
      return "in numeric literal";
    case NumberContext::kAfterDot:
      return "after decimal point in numeric literal";
    case NumberContext::kInExponent:
      return "in exponent of numeric literal";
  }
  return "in numeric literal";
}

// The JSON number grammar from `start`: where the number ends, or where and
// why it breaks.
struct NumberScan {
  bool ok;
  size_t end;  // end of the number, or the offending position
  NumberContext context;
  bool exponent;
  size_t int_digits;
};

NumberScan ScanNumber(std::string_view text, size_t start) {
  const size_t n = text.size();
  size_t i = start;
  auto broken = [&](NumberContext c) { return NumberScan{false, i, c, false, 0}; };
  if (i < n && text[i] == '-') ++i;
  if (i >= n || !IsDigit(text[i])) return broken(NumberContext::kInNumber);
  const size_t int_start = i;
  if (text[i] == '0') {
    ++i;
  } else {
    while (i < n && IsDigit(text[i])) ++i;
  }
  const size_t int_digits = i - int_start;
  if (i < n && text[i] == '.') {
    ++i;
    if (i >= n || !IsDigit(text[i])) return broken(NumberContext::kAfterDot);
    while (i < n && IsDigit(text[i])) ++i;
  }
  bool exponent = false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || !IsDigit(text[i])) return broken(NumberContext::kInExponent);
    while (i < n && IsDigit(text[i])) ++i;
  }
  return NumberScan{true, i, NumberContext::kInNumber, exponent, int_digits};
}

// The parser refuses two things that are valid JSON: unpaired surrogate
// escapes, which must read as U+FFFD, and numbers beyond the range of a
// double. This returns a copy of `text` in which each of them is replaced by
// an equivalent of the same length ("\uFFFD", a small number), or nothing when
// the text needs no change. Offsets stay the same, so error positions found in
// the copy hold for the original. Where the text is not JSON, the first error
// comes at or before any change, so the replacements cannot hide it.
std::optional<std::string> PrepareForParser(std::string_view text) {
  std::optional<std::string> copy;
  auto patch = [&](size_t pos, std::string_view with) {
    if (!copy) copy.emplace(text);
    copy->replace(pos, with.size(), with);
  };
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      ++i;
      while (i < n && text[i] != '"') {
        if (text[i] != '\\') {
          ++i;
          continue;
        }
        const std::optional<unsigned> unit = UnicodeEscapeAt(text, i);
        if (!unit) {
          i += 2;
          continue;
        }
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
          const std::optional<unsigned> low = UnicodeEscapeAt(text, i + 6);
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            i += 12;
            continue;
          }
          patch(i + 2, "FFFD");
        } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
          patch(i + 2, "FFFD");
        }
        i += 6;
      }
      ++i;
    } else if (c == '-' || IsDigit(c)) {
      const NumberScan s = ScanNumber(text, i);
      if (!s.ok) {
        i = s.end > i ? s.end : i + 1;
        continue;
      }
      // Long integers and exponents are where the parser's range checks bite.
      if (s.exponent || s.int_digits > 18) {
        const size_t body = i + (c == '-' ? 1 : 0);
        patch(body, "0." + std::string(s.end - body - 2, '0'));
      }
      i = s.end;
    } else {
      ++i;
    }
  }
  return copy;
}

// A byte in single quotes as error texts show it: the byte read as a code
// point, with backslash escapes for what is not printable.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string utf8;
  base::AppendUtf8(utf8, c);
  const std::string q = base::Quote(utf8);
  std::string out = "'";
  out.append(q, 1, q.size() - 2);
  out += '\'';
  return out;
}

std::string CharError(std::string_view text, size_t pos, std::string_view context) {
  if (pos >= text.size()) return "unexpected end of JSON input";
  return "invalid character " + QuoteChar(static_cast<unsigned char>(text[pos])) + " " +
         std::string(context);
}

// A value that could not be read at `pos`: inside a literal, after a minus
// sign, or a character that starts no value at all.
std::string ValueError(std::string_view text, size_t pos) {
  if (pos >= text.size()) return CharError(text, pos, "");
  for (std::string_view literal : {"true", "false", "null"}) {
    for (size_t k = literal.size() - 1; k >= 1; --k) {
      if (pos >= k && text.substr(pos - k, k) == literal.substr(0, k)) {
        return CharError(
            text, pos, "in literal " + std::string(literal) + " (expecting '" + literal[k] + "')");
      }
    }
  }
  if (pos > 0 && text[pos - 1] == '-') return CharError(text, pos, "in numeric literal");
  return CharError(text, pos, "looking for beginning of value");
}

// The first non-hex digit of the "\u" escape (or surrogate pair) at `pos`.
std::string HexEscapeError(std::string_view text, size_t pos) {
  for (size_t escape = pos; escape <= pos + 6; escape += 6) {
    for (size_t i = escape + 2; i < escape + 6; ++i) {
      if (i >= text.size() || HexValue(text[i]) < 0) {
        return CharError(text, i, "in \\u hexadecimal character escape");
      }
    }
  }
  return CharError(text, pos, "in string escape code");
}

std::string SyntaxError(std::string_view text, rapidjson::ParseErrorCode code, size_t pos) {
  using namespace rapidjson;
  switch (code) {
    case kParseErrorDocumentEmpty:
      return CharError(text, pos, "looking for beginning of value");
    case kParseErrorDocumentRootNotSingular:
      return CharError(text, pos, "after top-level value");
    case kParseErrorObjectMissName:
      return CharError(text, pos, "looking for beginning of object key string");
    case kParseErrorObjectMissColon:
      return CharError(text, pos, "after object key");
    case kParseErrorObjectMissCommaOrCurlyBracket:
      return CharError(text, pos, "after object key:value pair");
    case kParseErrorArrayMissCommaOrSquareBracket:
      return CharError(text, pos, "after array element");
    case kParseErrorValueInvalid:
      return ValueError(text, pos);
    case kParseErrorNumberMissFraction:
      return CharError(text, pos, "after decimal point in numeric literal");
    case kParseErrorNumberMissExponent:
      return CharError(text, pos, "in exponent of numeric literal");
    case kParseErrorNumberTooBig: {
      // Only a number that is also malformed gets here (valid ones were
      // tamed beforehand); report where it breaks.
      const NumberScan s = ScanNumber(text, pos);
      if (!s.ok) return CharError(text, s.end, ContextText(s.context));
      break;
    }
    case kParseErrorStringMissQuotationMark:
      return CharError(text, pos, "in string literal");
    case kParseErrorStringEscapeInvalid:
      if (pos < text.size() && text[pos] == '\\')
        return CharError(text, pos + 1, "in string escape code");
      return CharError(text, pos, "in string literal");
    case kParseErrorStringUnicodeEscapeInvalidHex:
      return HexEscapeError(text, pos);
    case kParseErrorTermination:
      return CharError(text, pos, "exceeded max depth");
    default:
      break;
  }
  return "invalid JSON at offset " + std::to_string(pos) + ": " + GetParseError_En(code);
}

// Valid UTF-8 as it is; otherwise a copy in `scratch` with each offending
// byte replaced by U+FFFD.
std::string_view ValidUtf8(std::string_view s, std::string& scratch) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    auto r = base::DecodeUtf8(s.substr(i));
    if (!r) break;
    i += r->size;
  }
  if (i == s.size()) return s;
  scratch.assign(s.substr(0, i));
  while (i < s.size()) {
    auto r = base::DecodeUtf8(s.substr(i));
    if (r) {
      scratch.append(s.substr(i, r->size));
      i += r->size;
    } else {
      base::AppendUtf8(scratch, 0xFFFD);
      ++i;
    }
  }
  return scratch;
}

// Hands the parser's events on, bounding the nesting depth.
class Adapter {
 public:
  explicit Adapter(JsonEvents& events) : events_(events) {}

  bool Null() {
    events_.Null();
    return true;
  }
  bool Bool(bool b) {
    events_.Bool(b);
    return true;
  }
  bool Int(int) {
    events_.Number();
    return true;
  }
  bool Uint(unsigned) {
    events_.Number();
    return true;
  }
  bool Int64(int64_t) {
    events_.Number();
    return true;
  }
  bool Uint64(uint64_t) {
    events_.Number();
    return true;
  }
  bool Double(double) {
    events_.Number();
    return true;
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) {
    events_.Number();
    return true;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    events_.String(ValidUtf8({s, n}, scratch_));
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    events_.Key(ValidUtf8({s, n}, scratch_));
    return true;
  }
  bool StartObject() {
    if (++depth_ > kMaxJsonDepth) return false;
    events_.StartObject();
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    events_.EndObject();
    return true;
  }
  bool StartArray() {
    if (++depth_ > kMaxJsonDepth) return false;
    events_.StartArray();
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    events_.EndArray();
    return true;
  }

 private:
  JsonEvents& events_;
  size_t depth_ = 0;
  std::string scratch_;
};

}  // namespace

base::Status ReadJson(std::string_view text, JsonEvents& events) {
  const std::optional<std::string> prepared = PrepareForParser(text);
  const std::string_view input = prepared ? std::string_view(*prepared) : text;
  rapidjson::MemoryStream stream(input.data(), input.size());
  rapidjson::Reader reader;
  Adapter adapter(events);
  const rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, adapter);
  if (result.IsError()) return base::Fail(SyntaxError(text, result.Code(), result.Offset()));
  // The parser takes a NUL byte for the end of the input.
  if (stream.Tell() < input.size())
    return base::Fail(CharError(text, stream.Tell(), "after top-level value"));
  return {};
}

}  // namespace brisven::policy
