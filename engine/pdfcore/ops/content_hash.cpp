#include "engine/pdfcore/ops/content_hash.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/file_digest.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/ops/digest_text.h"
#include "engine/pdfcore/validate/validate.h"

namespace brisven::pdfcore {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The held name once more with every # and two hex digits replaced by the
// byte, as the diagnostic form shows names; a # without two digits stays.
void writeNameDecodedAgain(TextOut& out, std::string_view held) {
  size_t start = 0;
  for (size_t i = held.find('#'); i != std::string_view::npos && i + 2 < held.size();
       i = held.find('#', i + 1)) {
    const int hi = hexValue(held[i + 1]);
    const int lo = hexValue(held[i + 2]);
    if (hi < 0 || lo < 0) continue;
    out.Put(held.substr(start, i - start));
    out.Put(static_cast<char>(hi * 16 + lo));
    i += 2;
    start = i + 1;
  }
  out.Put(held.substr(start));
}

// The diagnostic form, which the two kinds that hold the file's structure
// are written in: entries one per line, indented by depth. `depth` is that
// of the dictionary or array holding the value written.
struct DiagnosticForm {
  TextOut& out;
  int depth;

  void Absent() { out.Put("null"); }
  void Boolean(bool b) { out.Put(b ? "true" : "false"); }
  void Integer(int64_t i) { out.PutInteger(i); }
  void Real(double d) { out.PutReal(d, 2); }
  void Name(std::string_view held) { writeNameDecodedAgain(out, held); }
  void String(std::string_view held) { Enclosed('(', held, ')'); }
  void HexString(std::string_view digits) { Enclosed('<', digits, '>'); }
  void Array(const pdfcore::Array& items) { WriteArray(out, items, depth + 1); }
  void Dictionary(const Dict& dict) { WriteDict(out, dict, depth + 1); }
  void Reference(Ref r) {
    out.Put('(');
    out.PutInteger(r.num);
    out.Put(' ');
    out.PutInteger(r.gen);
    out.Put(" R)");
  }
  // Streams are only ever top-level values; should one appear nested, its
  // dictionary is what can be shown.
  void Stream(const StreamRep& s) { WriteDict(out, s.dict, depth + 1); }
  void Container(const StreamRep& s) { WriteDict(out, s.dict, depth + 1); }
  void Compressed(std::string_view raw) { out.Put(raw); }

  void Enclosed(char open, std::string_view bytes, char close) {
    out.Put(open);
    out.Put(bytes);
    out.Put(close);
  }

  static void WriteDict(TextOut& out, const Dict& dict, int depth) {
    out.Put("<<\n");
    DiagnosticForm value{out, depth};
    for (const DictEntry& entry : dict) {
      if (out.failed()) return;
      out.PutTabs(depth);
      out.Put('<');
      out.Put(entry.name());
      out.Put(", ");
      WriteValue(value, entry.value);
      out.Put(">\n");
    }
    out.PutTabs(depth - 1);
    out.Put(">>");
  }

  static void WriteArray(TextOut& out, const pdfcore::Array& items, int depth) {
    out.Put('[');
    DiagnosticForm value{out, depth};
    bool space_before = false;
    for (const Object& item : items) {
      if (out.failed()) return;
      if (item.kind() == Kind::Dictionary) {
        out.Put('\n');
        out.PutTabs(depth);
        WriteDict(out, *item.AsDict(), depth + 1);
        out.Put('\n');
        out.PutTabs(depth);
        space_before = false;
        continue;
      }
      if (space_before) out.Put(' ');
      WriteValue(value, item);
      space_before = true;
    }
    out.Put(']');
  }
};

// The canonical form that the objects_only profile hashes.
struct CanonicalForm {
  TextOut& out;

  void Absent() { out.Put("<nil>"); }
  void Boolean(bool b) { out.Put(b ? "true" : "false"); }
  void Integer(int64_t i) { out.PutInteger(i); }
  void Real(double d) { out.PutReal(d, 6); }
  void Name(std::string_view held) {
    out.Put('/');
    out.Put(held);
  }
  void String(std::string_view held) {
    out.Put('(');
    out.Put(held);
    out.Put(')');
  }
  void HexString(std::string_view digits) {
    out.Put('<');
    out.Put(digits);
    out.Put('>');
  }
  void Array(const pdfcore::Array& items) {
    out.Put('[');
    for (const Object& item : items) {
      if (out.failed()) return;
      WriteValue(*this, item);
      out.Put(' ');
    }
    out.Put(']');
  }
  void Dictionary(const Dict& dict) {
    out.Put("<<");
    for (const DictEntry& entry : dict) {
      if (out.failed()) return;
      out.Put('/');
      out.Put(entry.name());
      out.Put(' ');
      WriteValue(*this, entry.value);
      out.Put(' ');
    }
    out.Put(">>");
  }
  void Reference(Ref r) {
    out.PutInteger(r.num);
    out.Put(' ');
    out.PutInteger(r.gen);
    out.Put(" R");
  }
  void Stream(const StreamRep& s) {
    Dictionary(s.dict);
    out.Put("stream");
    out.Put(s.data.view());
    out.Put("endstream");
  }
  void Container(const StreamRep& s) { DiagnosticForm::WriteDict(out, s.dict, 1); }
  void Compressed(std::string_view raw) { out.Put(raw); }
};

// A TextOut's blocks into an errWriter, which keeps the first failure.
class ErrWriterDrain final : public TextDrain {
 public:
  explicit ErrWriterDrain(errWriter& w) : w_(w) {}
  bool Take(std::string_view block) override {
    w_.Write(block);
    return !w_.err;
  }

 private:
  errWriter& w_;
};

// A ByteSink that is the running SHA-256.
class DigestSink final : public ByteSink {
 public:
  std::pair<size_t, std::optional<base::Error>> Write(std::string_view p) override {
    digest_.Take(p);
    return {p.size(), std::nullopt};
  }
  std::string FinalHex() { return digest_.FinalHex(); }

 private:
  Sha256Drain digest_;
};

base::Result<std::unique_ptr<Document>> readModel(const std::string& path) {
  // Every entry is walked next: keep what validation parses.
  auto doc = OpenDocumentHeld(path);
  if (!doc) return base::Wrapf("failed to read PDF context", doc.error());
  return doc;
}

bool hasMetadataType(const Object& v) {
  if (v.kind() != Kind::Dictionary && v.kind() != Kind::Stream) return false;
  return TypeIsMetadata(*v.DictOf());
}

// Object 0 is always free, so 0 stands for "no information dictionary".
uint32_t infoObjectNumber(const Document& doc) { return doc.InfoObjectNumber().value_or(0); }

// Past this much buffered text a walk over the table hands it on at the
// end of the object being written, so that a failed write names an object
// whose text it carried.
constexpr uint64_t kHandOnAfter = 16 << 10;

// The walk over the table in object-number order that both object-level
// profiles make: `write` is called for every entry not left out by
// `skip`; the text goes to `sink`. Entries are looked at, not kept:
// holding every object parsed would make hashing a large document cost
// memory in proportion to its objects.
template <class Skip, class Write>
base::Status walkTable(Document& doc, ByteSink& sink, const char* what, Skip&& skip,
                       Write&& write) {
  errWriter w(sink);
  ErrWriterDrain drain(w);
  TextOut out(drain);
  uint64_t handed = 0;
  std::optional<uint32_t> last;  // the object whose text was written last
  auto fail = [&](uint32_t num) {
    return base::Wrapf(std::string("failed to hash ") + what + " " + std::to_string(num), *w.err);
  };
  // Made once: a visitor that captures one reference is held without an
  // allocation of its own.
  auto visit_entry = [&](const EntryView& e) {
    if (skip(e)) return;
    write(out, e);
    last = e.num;
    if (out.written() - handed >= kHandOnAfter) {
      out.Flush();
      handed = out.written();
    }
  };
  const std::function<void(const EntryView&)> visit = [&visit_entry](const EntryView& e) {
    visit_entry(e);
  };
  auto st = WalkObjects([&] { return doc.entry_count(); }, [] { return base::Status{}; }, 1,
                        [&](size_t i) {
                          doc.VisitEntry(i, visit);
                          return !out.failed();
                        });
  if (!st) return st;
  if (out.Flush()) return {};
  return fail(last.value_or(0));
}

}  // namespace

std::pair<size_t, std::optional<base::Error>> errWriter::Write(std::string_view p) {
  if (err) return {0, err};
  auto [n, e] = w.Write(p);
  if (e) err = std::move(e);
  return {n, err};
}

void hashObjectInner(errWriter& w, const Object& v) {
  if (w.err) return;
  ErrWriterDrain drain(w);
  TextOut out(drain);
  CanonicalForm form{out};
  WriteValue(form, v);
  out.Flush();
}

base::Status hashObject(ByteSink& sink, const Object& v) {
  errWriter w(sink);
  hashObjectInner(w, v);
  if (w.err) return base::Fail(std::move(*w.err));
  return {};
}

base::Status writeObjectsOnly(Document& doc, ByteSink& sink) {
  const uint32_t info = infoObjectNumber(doc);
  return walkTable(
      doc, sink, "object",
      [&](const EntryView& e) { return e.num == info || e.free || hasMetadataType(*e.value); },
      [](TextOut& out, const EntryView& e) {
        out.PutInteger(e.num);
        out.Put(':');
        CanonicalForm form{out};
        WriteValue(form, *e.value);
        out.Put('\n');
      });
}

base::Result<size_t> writeContentStreams(Document& doc, ByteSink& sink) {
  const uint32_t info = infoObjectNumber(doc);
  size_t count = 0;
  auto st = walkTable(
      doc, sink, "stream",
      [&](const EntryView& e) {
        return e.num == info || e.free || e.value->kind() != Kind::Stream ||
               hasMetadataType(*e.value);
      },
      [&](TextOut& out, const EntryView& e) {
        out.Put("stream:");
        out.PutInteger(e.num);
        out.Put(':');
        out.Put(e.value->AsStream()->data.view());
        out.Put('\n');
        ++count;
      });
  if (!st) return base::Fail(st.error());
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
