/*
 * Turns held values into PDF text by appending to one string. Serialize picks the form by kind and
 * calls itself for array items, while dictionaries and the dictionary part of streams go through
 * SerializeDict, which calls back into Serialize for each value. Literal strings and hex digits
 * are copied without escaping because they are held in their written form.
 */
#include "engine/pdfcore/syntax/serialize.h"

#include <charconv>

#include "engine/pdfcore/syntax/number.h"
#include "engine/pdfcore/syntax/strings.h"

namespace brisven::pdfcore::syntax {
namespace {

void AppendInteger(std::string& out, int64_t v) {
  // The longest value, the lowest int64_t, takes 20 characters, so the conversion cannot run out
  // of room and `ec` needs no check.
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ptr);
}

void AppendUnsigned(std::string& out, uint32_t v) { AppendInteger(out, v); }

}  // namespace

void SerializeDict(const Dict& d, std::string& out) {
  out += "<<";
  for (const DictEntry& e : d) {
    out += '/';
    AppendEncodedName(out, e.name());
    out += ' ';
    Serialize(e.value, out);
    // This space also keeps the > of a hex string apart from the closing >>.
    out += ' ';
  }
  out += ">>";
}

void Serialize(const Object& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Absent:
      out += "null";
      return;
    case Kind::Boolean:
      out += *v.AsBool() ? "true" : "false";
      return;
    case Kind::Integer:
      AppendInteger(out, *v.AsInteger());
      return;
    case Kind::Real:
      out += FormatReal(*v.AsReal());
      return;
    case Kind::Name:
      out += '/';
      AppendEncodedName(out, v.bytes());
      return;
    case Kind::String:
      out += '(';
      out += v.bytes();
      out += ')';
      return;
    case Kind::HexString:
      out += '<';
      out += v.bytes();
      out += '>';
      return;
    case Kind::Reference: {
      Ref r = *v.AsRef();
      AppendUnsigned(out, r.num);
      out += ' ';
      AppendUnsigned(out, r.gen);
      out += " R";
      return;
    }
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Object& item : *v.AsArray()) {
        if (!first) out += ' ';
        first = false;
        Serialize(item, out);
      }
      out += ']';
      return;
    }
    case Kind::Dictionary:
      SerializeDict(*v.AsDict(), out);
      return;
    // /Length is written as the dictionary holds it and is not recomputed from the data.
    case Kind::Stream:
    case Kind::ObjectStream:
    case Kind::XRefStream:
      SerializeDict(v.AsStream()->dict, out);
      out += "stream\n";
      out += v.AsStream()->data.view();
      out += "\nendstream";
      return;
    case Kind::Compressed:
      out += v.bytes();
      return;
  }
}

std::string ToPdf(const Object& v) {
  std::string out;
  Serialize(v, out);
  return out;
}

}  // namespace brisven::pdfcore::syntax
