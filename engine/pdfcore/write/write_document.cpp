#include "engine/pdfcore/write/write_document.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/base/file.h"
#include "engine/base/interrupt.h"
#include "engine/base/pause_point.h"
#include "engine/pdfcore/file/pdf_version.h"
#include "engine/pdfcore/file/signatures.h"
#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/toolkit_version.h"
#include "engine/pdfcore/write/crypt_filter.h"
#include "engine/pdfcore/write/encryption_dict.h"
#include "engine/pdfcore/write/file_id.h"
#include "engine/pdfcore/write/object_encryptor.h"
#include "engine/pdfcore/write/optimize.h"
#include "engine/pdfcore/write/pdf_date.h"
#include "engine/pdfcore/write/pdf_writer.h"
#include "engine/pdfcore/write/reachable.h"

namespace brisven::pdfcore {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

Object HexStringOf(std::string_view bytes) {
  std::string digits;
  for (unsigned char c : bytes) {
    digits.push_back(kUpperHex[c >> 4]);
    digits.push_back(kUpperHex[c & 15]);
  }
  return Object::HexString(digits);
}

// Whether `v` holds a reference anywhere within it (or nests too deep to
// tell).
bool HoldsReference(const Object& v) {
  return AnyWithin(v, [](const Object& x) { return x.kind() == Kind::Reference; });
}

// How the changes a write makes before it writes alter the objects
// reachable from the trailer: by the new objects in `added` only, or, when
// `unknown`, in ways only a new walk tells.
struct ReachChange {
  std::vector<Ref> added;
  bool unknown = false;
};

// Sets the information dictionary's entries: below PDF 2.0 the dates and
// the producer, then `entries`. Creates the dictionary as a new object when
// the trailer has none (or one that is not a dictionary).
void UpdateInfo(Document& doc, bool pdf2, base::TimePoint now, int64_t offset, const Dict& entries,
                uint32_t& next_free, ReachChange& change) {
  if (pdf2 && entries.empty()) return;
  const Object& entry = doc.trailer().Get("Info");
  const Dict* current = doc.Resolve(entry).AsDict();
  Dict info = current != nullptr ? *current : Dict();
  auto set = [&](std::string_view key, Object value) {
    if (HoldsReference(info.Get(key)) || HoldsReference(value)) change.unknown = true;
    info.Set(key, std::move(value));
  };
  if (!pdf2) {
    const Object date = Object::String(write::PdfDate(now, offset));
    set("CreationDate", date);
    set("ModDate", date);
    set("Producer",
        Object::String(syntax::EscapeLiteral(std::string(kToolkitName) + " " + kToolkitVersion)));
  }
  for (const DictEntry& e : entries) set(e.name(), e.value);
  auto ref = entry.AsRef();
  if (ref && current != nullptr) {
    // An object that only refers on to the dictionary leaves it behind.
    if (doc.Get(*ref).AsDict() != current) change.unknown = true;
    doc.Set(*ref, Object::MakeDict(std::move(info)));
    return;
  }
  if (!entry.is_absent()) change.unknown = true;
  const Ref fresh{next_free++, 0};
  doc.Set(fresh, Object::MakeDict(std::move(info)));
  doc.trailer().Set("Info", Object::Reference(fresh));
  change.added.push_back(fresh);
}

// The first element of an existing /ID, as the reader took it for key
// derivation; nullopt when there is none usable.
std::optional<Object> FirstId(Document& doc) {
  const Array* id = doc.Resolve(doc.trailer().Get("ID")).AsArray();
  if (id == nullptr || id->empty()) return std::nullopt;
  const Object& first = (*id)[0];
  if (first.kind() != Kind::String && first.kind() != Kind::HexString) return std::nullopt;
  return first;
}

// Sets /ID and returns the bytes of its first element.
std::string UpdateId(Document& doc, bool pdf2, base::TimePoint now, uint64_t input_size) {
  const Dict* info = pdf2 ? nullptr : doc.Resolve(doc.trailer().Get("Info")).AsDict();
  const Object fresh = HexStringOf(write::NewFileId(now, input_size, info));
  std::optional<Object> first = FirstId(doc);
  // An encrypted document without a usable /ID was opened with an empty
  // first element; a new one would make the written file undecryptable.
  if (!first && doc.security() != nullptr) first = Object::String("");
  if (!first) first = fresh;
  doc.trailer().Set("ID", Object::MakeArray({*first, fresh}));
  return syntax::StringBytes(first->bytes(), first->kind() == Kind::HexString);
}

// `v` with every reference replaced by what it refers to. The encryption
// dictionary must be readable before anything is decrypted, so nothing it
// needs may sit in an encrypted object stream.
Object Inlined(Document& doc, const Object& v, int depth = 0) {
  if (depth > limits::kMaxNestingDepth) return Object();
  switch (v.kind()) {
    case Kind::Reference: {
      const Object& target = doc.Get(*v.AsRef());
      return target.is_stream_kind() ? v : Inlined(doc, target, depth + 1);
    }
    case Kind::Array: {
      Array items;
      for (const Object& item : *v.AsArray()) items.push_back(Inlined(doc, item, depth + 1));
      return Object::MakeArray(std::move(items));
    }
    case Kind::Dictionary: {
      Dict d;
      for (const DictEntry& e : *v.AsDict()) d.Set(e.name(), Inlined(doc, e.value, depth + 1));
      return Object::MakeDict(std::move(d));
    }
    default:
      return v;
  }
}

// The signatures whose /Contents the encryption leaves clear, by the
// object that holds them.
write::ClearSignatures ClearSignaturesOf(Document& doc) {
  write::ClearSignatures out;
  for (SignatureLocation& s : FindSignatures(doc)) out[s.owner].push_back(std::move(s.keys));
  return out;
}

void AddToInfo(Document& doc, const Dict& entries) {
  auto ref = doc.trailer().Get("Info").AsRef();
  Object* info = ref ? doc.GetMutable(*ref) : nullptr;
  Dict* dict = info != nullptr ? info->AsDict() : nullptr;
  if (dict == nullptr) return;
  for (const DictEntry& e : entries) dict->Set(e.name(), e.value);
}

write::Reachable ReachableFromTrailer(Document& doc, write::MergeCandidates* candidates = nullptr) {
  const Dict& t = doc.trailer();
  const Object* roots[] = {&t.Get("Root"), &t.Get("Info"), &t.Get("Encrypt")};
  if (candidates == nullptr) return write::ReachableObjects(doc, roots);
  // The duplicate merge looks at the objects as the walk passes them.
  *candidates = write::MergeCandidates();
  return write::ReachableObjects(
      doc, roots, [candidates](Ref r, const Object& v) { candidates->Consider(r, v); });
}

// The first number a new object can take: above every object in the table
// and every number the objects `reachable` walked refer to.
uint32_t FirstFreeNumber(Document& doc, const write::Reachable& reachable) {
  uint32_t highest = reachable.highest_referenced;
  for (size_t i = doc.entry_count(); i-- > 0;) {
    const EntryView e = doc.EntryAt(i);
    if (e.free) continue;
    highest = std::max(highest, e.num);
    break;
  }
  return highest + 1;
}

// The trailer entries the writer carries over; the table it writes gives
// /Size.
Dict WrittenTrailer(const Document& doc) {
  Dict trailer;
  for (const char* key : {"Root", "Info", "Encrypt", "ID"}) {
    const Object& v = doc.trailer().Get(key);
    if (!v.is_absent()) trailer.Set(key, v);
  }
  return trailer;
}

}  // namespace

uint64_t InputSizeOf(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

base::Status WriteDocument(Document& doc, const std::string& path,
                           const DocumentWriteOptions& options, const base::Clock& clock,
                           base::RandomSource& random) {
  // Bits as a plain creat(2) would give them, unless the file being replaced
  // has its own.
  auto out = base::FileReplacement::Create(path, base::DocumentFileMode());
  if (!out) return base::Fail(out.error());
  if (auto st = WriteDocumentInto(doc, *out, options, clock, random); !st) return st;
  WrittenDocument* written = options.written;
  if (written != nullptr && !written->texts.empty()) {
    // Without the mapping the texts are of no use; the write stands.
    if (auto mapped = out->MapWritten()) {
      written->file = std::make_shared<const base::MappedFile>(std::move(*mapped));
    } else {
      written->texts.clear();
    }
  }
  return out->Commit();
}

bool SettleAsWritten(Document& doc, WrittenDocument& written) {
  if (!doc.SettleAsRewritten(written.objects, WrittenTrailer(doc), written.pdf2 ? "2.0" : "1.7")) {
    return false;
  }
  doc.RecordKept({std::move(written.objects), written.highest_referenced, written.merged});
  if (written.file && !written.texts.empty()) {
    const std::string_view bytes = written.file->data();
    doc.KeepWrittenTexts(std::move(written.file), bytes, std::move(written.texts));
  }
  return true;
}

bool SettleForRewrite(Document& doc, WrittenDocument& written) {
  if (!SettleAsWritten(doc, written)) return false;
  // Nothing refers to it, so no rewrite writes it.
  const uint32_t last = written.table_size > 0 ? written.table_size - 1 : 0;
  const size_t n = doc.entry_count();
  if (last > 0 && (n == 0 || doc.EntryAt(n - 1).num < last)) doc.Set(Ref{last, 0}, Object());
  return true;
}

base::Status WriteDocumentInto(Document& doc, base::FileReplacement& out,
                               const DocumentWriteOptions& options, const base::Clock& clock,
                               base::RandomSource& random) {
  if (options.new_security && doc.HasEncryptDictionary()) {
    return base::Fail("document is already encrypted");
  }
  if (doc.Catalog().AsDict() == nullptr) return base::Fail("document has no catalog");
  const std::optional<PdfVersion> version = DeclaredVersion(doc);
  const bool pdf2 = version && *version >= PdfVersion{2, 0};

  // The header carries the version from now on.
  write::EraseCatalogEntry(doc, "Version");
  if (options.config.optimize) write::DropPieceInfo(doc);
  // What the file will hold, walked once here; again after the changes
  // below only when they may change more than the objects they add. A
  // document settled by a plain rewrite and changed since in what its
  // objects say but not in what they refer to holds what that rewrite
  // kept: no walk is needed, only a look at each object for the merge. And
  // none if that rewrite's merge found nothing more to merge: no stream has
  // changed since, and no object refers to another one.
  write::MergeCandidates candidates;
  write::MergeCandidates* gather = options.config.optimize ? &candidates : nullptr;
  write::Reachable kept;
  bool merged = false;
  if (std::optional<Document::KeptObjects> settled = doc.TakeKeptIfUnchanged()) {
    kept = {std::move(settled->objects), settled->highest_referenced};
    merged = settled->merged;
    if (gather != nullptr && !merged) {
      for (const Ref r : kept.objects) gather->Consider(r, doc.Get(r));
    }
  } else {
    kept = ReachableFromTrailer(doc, gather);
  }
  uint32_t next_free = FirstFreeNumber(doc, kept);
  ReachChange change;
  const base::TimePoint now = clock.Now();
  UpdateInfo(doc, pdf2, now, clock.LocalOffsetSeconds(now), options.info_entries, next_free,
             change);
  const std::string first_id = UpdateId(doc, pdf2, now, options.input_size);

  const SecurityHandler* handler = doc.security();
  std::optional<SecurityHandler> fresh;
  Ref clear_object{0, 0};
  if (options.new_security) {
    auto made = options.new_security(first_id);
    if (!made) return base::Fail(made.error());
    fresh.emplace(std::move(*made));
    handler = &*fresh;
    clear_object = Ref{next_free++, 0};
    doc.Set(clear_object, Object::MakeDict(write::EncryptionDictionary(fresh->params())));
    doc.trailer().Set("Encrypt", Object::Reference(clear_object));
    change.added.push_back(clear_object);
  } else if (handler != nullptr) {
    change.unknown = true;
    Object* entry = doc.trailer().Find("Encrypt");
    if (auto r = entry->AsRef()) {
      clear_object = *r;
      Object flat = Inlined(doc, doc.Get(*r));
      doc.Set(*r, std::move(flat));
    } else {
      *entry = Inlined(doc, *entry);
    }
  }

  // Strings in the trailer are never encrypted, so a catalog given there
  // directly becomes an object of its own.
  if (handler != nullptr && doc.trailer().Get("Root").kind() == Kind::Dictionary) {
    const Ref root{next_free++, 0};
    doc.Set(root, doc.trailer().Get("Root"));
    doc.trailer().Set("Root", Object::Reference(root));
    change.unknown = true;
  }

  if (change.unknown) {
    kept = ReachableFromTrailer(doc, gather);
    merged = false;
  } else {
    // Numbered above everything walked, so the list stays in order; the
    // objects added are no fonts or images.
    kept.objects.insert(kept.objects.end(), change.added.begin(), change.added.end());
  }
  if (options.config.optimize && !merged) {
    // Until nothing is merged: merged soft masks make the images that use
    // them identical.
    for (int pass = 1;; ++pass) {
      auto count = write::MergeDuplicateResources(doc, kept.objects, candidates);
      if (!count) return std::unexpected(count.error());
      if (*count == 0) {
        merged = true;
        break;
      }
      const bool last = pass == limits::kMaxMergePasses;
      kept = ReachableFromTrailer(doc, last ? nullptr : &candidates);
      if (last) break;
    }
  }
  if (options.derived_info_entries) AddToInfo(doc, options.derived_info_entries(doc));
  const std::vector<Ref>& objects = kept.objects;
  if (next_free > limits::kMaxObjectNumber - objects.size() / 50 - 2) {
    return base::Fail("no object numbers left for the cross-reference data");
  }

  std::optional<write::ObjectEncryptor> encryptor;
  if (handler != nullptr) encryptor.emplace(*handler, random, ClearSignaturesOf(doc));
  write::PdfWriterOptions wopts;
  wopts.object_streams = options.config.object_streams;
  wopts.encryptor = encryptor ? &*encryptor : nullptr;
  wopts.clear_object = clear_object;
  wopts.next_number = next_free;
  wopts.resident_pages = &doc.resident_pages();
  wopts.deferred = options.config.deferred;
  // A plain write's texts let the next rewrite of the settled document copy
  // them.
  wopts.record_texts = options.written != nullptr && !encryptor && !options.config.object_streams;
  write::PdfWriter writer(out, wopts);
  writer.WriteHeader(pdf2);
  for (size_t i = 0; i < objects.size(); ++i) {
    const Ref r = objects[i];
    if (i == objects.size() / 2) base::PausePoint("writing-objects");
    // A signal asks the run to stop; a rewrite of a large document is long.
    if (auto st = base::CheckInterrupted(); !st) return st;
    const Object& value = doc.Get(r);
    std::optional<Dict> plain_filters;
    if (fresh && value.is_stream_kind()) {
      plain_filters = write::WithoutCryptFilter(doc, value.AsStream()->dict);
    }
    // A value unchanged since a plain write recorded its text is copied,
    // encrypted too when it holds no string.
    std::optional<std::string_view> text;
    if (!value.is_stream_kind() && (!encryptor || !write::ObjectEncryptor::HoldsString(value))) {
      text = doc.WrittenTextOf(r);
    }
    auto st = text ? writer.AddText(r, *text)
              : plain_filters
                  ? writer.Add(r, Object::Stream(std::move(*plain_filters), value.AsStream()->data))
                  : writer.Add(r, value);
    if (!st) return st;
  }
  if (auto st = writer.Finish(WrittenTrailer(doc)); !st) return st;
  if (options.written != nullptr) {
    options.written->objects = std::move(kept.objects);
    options.written->table_size = writer.table_size();
    options.written->highest_referenced = kept.highest_referenced;
    options.written->pdf2 = pdf2;
    options.written->merged = options.config.optimize && merged;
    options.written->texts = writer.TakeTexts();
  }
  return {};
}

}  // namespace brisven::pdfcore
