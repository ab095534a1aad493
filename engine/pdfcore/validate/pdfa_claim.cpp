/*
 * Finds a PDF/A claim by plain text search, without parsing the packet as XML. DeclaredPdfA
 * decodes the catalog's /Metadata stream and passes the bytes to PdfAClaimInXmp, which gathers the
 * candidate prefixes and asks for the part under one after another until a value turns up. A
 * malformed spot is skipped and the search goes on behind it, so bad input ends in no claim, not
 * in an error. Limits on the bytes scanned, the length of a tag or value and the number of
 * prefixes bound the work.
 */
#include "engine/pdfcore/validate/pdfa_claim.h"

#include <cctype>
#include <set>
#include <string>

#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {
namespace {

constexpr std::string_view kPdfAIdNamespace = "http://www.aiim.org/pdfa/ns/id/";
// Longest value kept; real ones are one or two characters.
constexpr size_t kMaxValueLength = 16;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up count as name characters, so a UTF-8 name is not split. The cast matters:
// isalnum is undefined for negative values.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.' ||
         c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// May return s.size(), so callers check the index before they read.
size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// Where `c` is, looking no further than a tag or a quoted value may run.
size_t FindNear(std::string_view s, char c, size_t from) {
  // substr throws when the start lies past the end.
  if (from >= s.size()) return std::string_view::npos;
  const size_t at = s.substr(from, limits::kMaxXmpMarkupSpan).find(c);
  return at == std::string_view::npos ? at : from + at;
}

// The prefixes bound to the identification schema; "pdfaid" always, since
// some writers use it without declaring it.
std::set<std::string, std::less<>> SchemaPrefixes(std::string_view xmp) {
  std::set<std::string, std::less<>> prefixes = {"pdfaid"};
  constexpr std::string_view kXmlns = "xmlns:";
  for (size_t at = xmp.find(kXmlns); at != std::string_view::npos; at = xmp.find(kXmlns, at + 1)) {
    size_t end = at + kXmlns.size();
    while (end < xmp.size() && IsNameChar(xmp[end]) && xmp[end] != ':') ++end;
    const std::string_view prefix = xmp.substr(at + kXmlns.size(), end - at - kXmlns.size());
    size_t i = SkipSpace(xmp, end);
    if (prefix.empty() || i >= xmp.size() || xmp[i] != '=') continue;
    i = SkipSpace(xmp, i + 1);
    if (i >= xmp.size() || (xmp[i] != '"' && xmp[i] != '\'')) continue;
    const size_t close = FindNear(xmp, xmp[i], i + 1);
    if (close == std::string_view::npos) continue;
    if (Trim(xmp.substr(i + 1, close - i - 1)) == kPdfAIdNamespace) {
      prefixes.insert(std::string(prefix));
      // "pdfaid" counts towards the bound, so one fewer declared prefix fits.
      if (prefixes.size() >= limits::kMaxXmpSchemaPrefixes) break;
    }
  }
  return prefixes;
}

// The first value of `name` (prefix:property) as an attribute
// (name="value") or an element (<name ...>value</name>).
std::optional<std::string> PropertyValue(std::string_view xmp, std::string_view name) {
  for (size_t at = xmp.find(name); at != std::string_view::npos; at = xmp.find(name, at + 1)) {
    const size_t end = at + name.size();
    // The character after the name must end it, which rejects "pdfaid:partial" for "pdfaid:part".
    // A match at 0 has no character before it to tell attribute from element.
    if (at == 0 || end >= xmp.size() || IsNameChar(xmp[end])) continue;
    const char before = xmp[at - 1];
    std::string_view value;
    if (IsSpace(before)) {
      size_t i = SkipSpace(xmp, end);
      if (i >= xmp.size() || xmp[i] != '=') continue;
      i = SkipSpace(xmp, i + 1);
      if (i >= xmp.size() || (xmp[i] != '"' && xmp[i] != '\'')) continue;
      const size_t close = FindNear(xmp, xmp[i], i + 1);
      if (close == std::string_view::npos) continue;
      value = xmp.substr(i + 1, close - i - 1);
    } else if (before == '<') {
      const size_t open_end = FindNear(xmp, '>', end);
      // "<name/>" holds no value. The index is in range because open_end is at least end.
      if (open_end == std::string_view::npos || xmp[open_end - 1] == '/') continue;
      const size_t close = FindNear(xmp, '<', open_end + 1);
      if (close == std::string_view::npos) continue;
      value = xmp.substr(open_end + 1, close - open_end - 1);
    } else {
      continue;
    }
    value = Trim(value);
    if (value.empty()) continue;
    return std::string(value.substr(0, kMaxValueLength));
  }
  return std::nullopt;
}

}  // namespace

std::optional<PdfAClaim> PdfAClaimInXmp(std::string_view xmp) {
  xmp = xmp.substr(0, limits::kMaxXmpScanBytes);
  // The set is sorted, so with several prefixes the alphabetically first one that has a part wins,
  // not the first in the packet.
  for (const std::string& prefix : SchemaPrefixes(xmp)) {
    auto part = PropertyValue(xmp, prefix + ":part");
    if (!part) continue;
    // Conformance is looked up under the same prefix, but anywhere in the packet.
    return PdfAClaim{*part, PropertyValue(xmp, prefix + ":conformance").value_or("")};
  }
  return std::nullopt;
}

std::optional<PdfAClaim> DeclaredPdfA(Document& doc) {
  const Dict* catalog = doc.Catalog().AsDict();
  const Object& metadata = catalog ? doc.Resolve(catalog->Get("Metadata")) : Object::Null();
  const StreamRep* stream = metadata.AsStream();
  if (stream == nullptr) return std::nullopt;
  auto decoded = doc.DecodeStream(*stream);
  // Metadata the reader cannot decode makes no claim it can see.
  if (!decoded || !decoded->remaining.empty()) return std::nullopt;
  return PdfAClaimInXmp(decoded->data);
}

}  // namespace brisven::pdfcore
