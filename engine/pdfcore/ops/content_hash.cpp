#include "engine/pdfcore/ops/content_hash.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/crypto.h"
#include "engine/base/file_digest.h"
#include "engine/base/interrupt.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/validate/validate.h"

namespace brisven::pdfcore {
namespace {

// Room for any double in fixed notation with six decimals: 309 integer
// digits, sign, point, decimals.
constexpr size_t kRealBufferSize = 400;

void writeInteger(errWriter& w, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  w.Write(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// Fixed notation, correctly rounded from the binary value (ties to even),
// never an exponent, a sign on negative zero; independent of the locale.
void writeReal(errWriter& w, double v, int decimals) {
  char buf[kRealBufferSize];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  w.Write(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void writeReference(errWriter& w, Ref r) {
  writeInteger(w, r.num);
  w.Write(" ");
  writeInteger(w, r.gen);
}

void writeTabs(errWriter& w, int n) {
  static constexpr std::string_view kTabs = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  while (n > 0 && !w.err) {
    const size_t chunk = std::min<size_t>(static_cast<size_t>(n), kTabs.size());
    w.Write(kTabs.substr(0, chunk));
    n -= static_cast<int>(chunk);
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The held name once more with every # and two hex digits replaced by the
// byte, as the diagnostic form shows names; a # without two digits stays.
void writeNameDecodedAgain(errWriter& w, std::string_view held) {
  size_t start = 0;
  for (size_t i = 0; i + 2 < held.size() && !w.err; ++i) {
    if (held[i] != '#') continue;
    const int hi = hexValue(held[i + 1]);
    const int lo = hexValue(held[i + 2]);
    if (hi < 0 || lo < 0) continue;
    w.Write(held.substr(start, i - start));
    const char byte = static_cast<char>(hi * 16 + lo);
    w.Write(std::string_view(&byte, 1));
    i += 2;
    start = i + 1;
  }
  w.Write(held.substr(start));
}

void writeDiagnosticDict(errWriter& w, const Dict& dict, int depth);
void writeDiagnosticArray(errWriter& w, const Array& items, int depth);

// The diagnostic text of a value held in a dictionary or array at `depth`.
void writeDiagnosticValue(errWriter& w, const Object& v, int depth) {
  switch (v.kind()) {
    case Kind::Absent:
      w.Write("null");
      return;
    case Kind::Boolean:
      w.Write(*v.AsBool() ? "true" : "false");
      return;
    case Kind::Integer:
      writeInteger(w, *v.AsInteger());
      return;
    case Kind::Real:
      writeReal(w, *v.AsReal(), 2);
      return;
    case Kind::Name:
      writeNameDecodedAgain(w, v.bytes());
      return;
    case Kind::String:
      w.Write("(");
      w.Write(v.bytes());
      w.Write(")");
      return;
    case Kind::HexString:
      w.Write("<");
      w.Write(v.bytes());
      w.Write(">");
      return;
    case Kind::Reference:
      w.Write("(");
      writeReference(w, *v.AsRef());
      w.Write(" R)");
      return;
    case Kind::Array:
      writeDiagnosticArray(w, *v.AsArray(), depth + 1);
      return;
    case Kind::Dictionary:
    case Kind::Stream:
    case Kind::ObjectStream:
    case Kind::XRefStream:
      // Streams are only ever top-level values; should one appear nested,
      // its dictionary is what can be shown.
      writeDiagnosticDict(w, *v.DictOf(), depth + 1);
      return;
    case Kind::Compressed:
      w.Write(v.bytes());
      return;
  }
}

void writeDiagnosticDict(errWriter& w, const Dict& dict, int depth) {
  w.Write("<<\n");
  for (const auto& entry : dict) {
    if (w.err) return;
    writeTabs(w, depth);
    w.Write("<");
    w.Write(entry.name());
    w.Write(", ");
    writeDiagnosticValue(w, entry.value, depth);
    w.Write(">\n");
  }
  writeTabs(w, depth - 1);
  w.Write(">>");
}

void writeDiagnosticArray(errWriter& w, const Array& items, int depth) {
  w.Write("[");
  bool space_before = false;
  for (const Object& item : items) {
    if (w.err) return;
    if (item.kind() == Kind::Dictionary) {
      w.Write("\n");
      writeTabs(w, depth);
      writeDiagnosticDict(w, *item.AsDict(), depth + 1);
      w.Write("\n");
      writeTabs(w, depth);
      space_before = false;
      continue;
    }
    if (space_before) w.Write(" ");
    if (item.kind() == Kind::Array) {
      writeDiagnosticArray(w, *item.AsArray(), depth + 1);
    } else {
      writeDiagnosticValue(w, item, depth);
    }
    space_before = true;
  }
  w.Write("]");
}

void writeCanonicalDict(errWriter& w, const Dict& dict) {
  w.Write("<<");
  for (const auto& entry : dict) {
    if (w.err) return;
    w.Write("/");
    w.Write(entry.name());
    w.Write(" ");
    hashObjectInner(w, entry.value);
    w.Write(" ");
  }
  w.Write(">>");
}

// The running SHA-256. Canonical forms arrive as many small pieces; they
// are gathered in a small fixed buffer so the digest sees large blocks,
// while stream data (the bulk of most files) goes straight through.
class DigestSink final : public ByteSink {
 public:
  DigestSink() { buffer_.reserve(kBufferSize); }

  std::pair<size_t, std::optional<base::Error>> Write(std::string_view p) override {
    if (buffer_.size() + p.size() > kBufferSize) {
      Flush();
      if (p.size() >= kBufferSize) {
        digest_.Update(p);
        return {p.size(), std::nullopt};
      }
    }
    buffer_.append(p);
    return {p.size(), std::nullopt};
  }

  std::string FinalHex() {
    Flush();
    return digest_.FinalHex();
  }

 private:
  static constexpr size_t kBufferSize = size_t{64} << 10;

  void Flush() {
    digest_.Update(buffer_);
    buffer_.clear();
  }

  base::Sha256 digest_;
  std::string buffer_;
};

base::Result<std::unique_ptr<Document>> readModel(const std::string& path) {
  // Every entry is walked next: keep what validation parses.
  auto doc = OpenDocumentHeld(path);
  if (!doc) return base::Wrapf("failed to read PDF context", doc.error());
  return doc;
}

bool hasMetadataType(const Object& v) {
  if (v.kind() != Kind::Dictionary && v.kind() != Kind::Stream) return false;
  return v.DictOf()->Get("Type").IsName("Metadata");
}

// Object 0 is always free, so 0 stands for "no information dictionary".
uint32_t infoObjectNumber(const Document& doc) { return doc.InfoObjectNumber().value_or(0); }

}  // namespace

std::pair<size_t, std::optional<base::Error>> errWriter::Write(std::string_view p) {
  if (err) return {0, err};
  auto [n, e] = w.Write(p);
  if (e) err = std::move(e);
  return {n, err};
}

void hashObjectInner(errWriter& w, const Object& v) {
  if (w.err) return;
  switch (v.kind()) {
    case Kind::Absent:
      w.Write("<nil>");
      return;
    case Kind::Boolean:
      w.Write(*v.AsBool() ? "true" : "false");
      return;
    case Kind::Integer:
      writeInteger(w, *v.AsInteger());
      return;
    case Kind::Real:
      writeReal(w, *v.AsReal(), 6);
      return;
    case Kind::Name:
      w.Write("/");
      w.Write(v.bytes());
      return;
    case Kind::String:
      w.Write("(");
      w.Write(v.bytes());
      w.Write(")");
      return;
    case Kind::HexString:
      w.Write("<");
      w.Write(v.bytes());
      w.Write(">");
      return;
    case Kind::Array:
      w.Write("[");
      for (const Object& item : *v.AsArray()) {
        if (w.err) return;
        hashObjectInner(w, item);
        w.Write(" ");
      }
      w.Write("]");
      return;
    case Kind::Dictionary:
      writeCanonicalDict(w, *v.AsDict());
      return;
    case Kind::Reference:
      writeReference(w, *v.AsRef());
      w.Write(" R");
      return;
    case Kind::Stream: {
      const StreamRep& s = *v.AsStream();
      writeCanonicalDict(w, s.dict);
      w.Write("stream");
      w.Write(s.data.view());
      w.Write("endstream");
      return;
    }
    case Kind::ObjectStream:
    case Kind::XRefStream:
      writeDiagnosticDict(w, *v.DictOf(), 1);
      return;
    case Kind::Compressed:
      w.Write(v.bytes());
      return;
  }
}

base::Status hashObject(ByteSink& sink, const Object& v) {
  errWriter w(sink);
  hashObjectInner(w, v);
  if (w.err) return base::Fail(std::move(*w.err));
  return {};
}

// Entries are looked at, not kept: holding every object parsed would make
// hashing a large document cost memory in proportion to its objects.
base::Status writeObjectsOnly(Document& doc, ByteSink& sink) {
  const uint32_t info = infoObjectNumber(doc);
  std::optional<base::Error> failed;
  for (size_t i = 0; i < doc.entry_count() && !failed; ++i) {
    if (auto st = base::CheckInterrupted(); !st) return st;
    doc.VisitEntry(i, [&](const EntryView& e) {
      if (e.num == info || e.free || hasMetadataType(*e.value)) return;
      errWriter w(sink);
      writeInteger(w, e.num);
      w.Write(":");
      if (!w.err) {
        if (auto st = hashObject(sink, *e.value); !st) w.err = st.error();
      }
      w.Write("\n");
      if (w.err)
        failed = base::Wrapf("failed to hash object " + std::to_string(e.num), *w.err).error();
    });
  }
  if (failed) return base::Fail(std::move(*failed));
  return {};
}

base::Result<size_t> writeContentStreams(Document& doc, ByteSink& sink) {
  const uint32_t info = infoObjectNumber(doc);
  size_t count = 0;
  std::optional<base::Error> failed;
  for (size_t i = 0; i < doc.entry_count() && !failed; ++i) {
    if (auto st = base::CheckInterrupted(); !st) return std::unexpected(st.error());
    doc.VisitEntry(i, [&](const EntryView& e) {
      if (e.num == info || e.free || e.value->kind() != Kind::Stream || hasMetadataType(*e.value)) {
        return;
      }
      errWriter w(sink);
      w.Write("stream:");
      writeInteger(w, e.num);
      w.Write(":");
      w.Write(e.value->AsStream()->data.view());
      w.Write("\n");
      if (w.err) {
        failed = base::Wrapf("failed to hash stream " + std::to_string(e.num), std::move(*w.err))
                     .error();
        return;
      }
      ++count;
    });
  }
  if (failed) return base::Fail(std::move(*failed));
  return count;
}

base::Result<std::string> HashPDFContent(const std::string& path) {
  return base::Sha256OfFile(path);
}

base::Result<std::string> HashPDFObjectsExcludingMetadata(const std::string& path) {
  auto doc = readModel(path);
  if (!doc) return base::Fail(doc.error());
  return HashDocumentObjectsExcludingMetadata(**doc);
}

base::Result<std::string> HashDocumentObjectsExcludingMetadata(Document& doc) {
  DigestSink digest;
  if (auto st = writeObjectsOnly(doc, digest); !st) return base::Fail(st.error());
  return digest.FinalHex();
}

base::Result<std::string> HashPDFContentStreams(const std::string& path) {
  auto doc = readModel(path);
  if (!doc) return base::Fail(doc.error());
  return HashDocumentContentStreams(**doc, path);
}

base::Result<std::string> HashDocumentContentStreams(Document& doc, const std::string& path) {
  DigestSink digest;
  auto count = writeContentStreams(doc, digest);
  if (!count) return base::Fail(count.error());
  // A document without streams other than XMP still deserves a hash that
  // changes with it: the whole file.
  if (*count == 0) return HashPDFContent(path);
  return digest.FinalHex();
}

}  // namespace brisven::pdfcore
