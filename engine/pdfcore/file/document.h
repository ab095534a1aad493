// A PDF document as the reader holds it: the cross-reference table with
// one value per object number, the trailer, and the security handler of an
// encrypted file.
//
// Objects are parsed when first reached (through Get, Resolve or EntryAt)
// and stay parsed; what they hold does not depend on when that happens.
// Compressed objects stay unresolved (held as their raw text) until
// something dereferences them through Get or Resolve; EntryAt shows them
// as they are. Stream data stays a view into the mapped file unless it was
// decrypted or replaced. Walks over every object (Visit, VisitEntry) look
// at values without keeping them, so a large document need not be held
// parsed whole; decoded object streams are kept only a few at a time.
//
// The table can be changed: values replaced, objects added or freed. The
// values returned by reference stay valid until the entry they belong to is
// changed; adding entries does not move existing ones.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/resident_pages.h"
#include "engine/pdfcore/file/container_cache.h"
#include "engine/pdfcore/file/decode_budget.h"
#include "engine/pdfcore/file/object_stream.h"
#include "engine/pdfcore/file/repairs.h"
#include "engine/pdfcore/file/xref.h"
#include "engine/pdfcore/filter/decode.h"
#include "engine/pdfcore/object.h"
#include "engine/pdfcore/security/standard_security.h"

namespace brisven::pdfcore {

struct EntryView {
  uint32_t num = 0;
  uint32_t gen = 0;
  bool free = true;
  const Object* value = nullptr;  // never null; absent for a free entry
};

class Document {
 public:
  // Maps the file and reads it: header, cross-reference data (rebuilt by
  // scanning when missing or wrong), trailer, and for an encrypted file the
  // security handler, opened with the empty password (as owner, then as
  // user). Does not validate; see validate/validate.h. `password` (UTF-8)
  // takes the empty password's place.
  static base::Result<std::unique_ptr<Document>> Read(const std::string& path,
                                                      std::string_view password = "");
  // The same for bytes in memory.
  static base::Result<std::unique_ptr<Document>> ReadBytes(std::string bytes,
                                                           std::string_view password = "");

  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  // The version after %PDF- as written ("1.7"); empty without a header.
  const std::string& header_version() const { return header_version_; }
  bool xref_rebuilt() const { return xref_rebuilt_; }
  // The bytes of the file as read.
  std::string_view file_data() const { return data_; }
  // Whether the cross-reference data came from (or included) streams.
  bool uses_xref_streams() const { return uses_xref_streams_; }
  bool uses_object_streams() const { return uses_object_streams_; }

  const Dict& trailer() const { return trailer_; }
  Dict& trailer() { return trailer_; }
  // Whether the trailer refers to an encryption dictionary.
  bool HasEncryptDictionary() const { return trailer_.Has("Encrypt"); }
  // What validation repaired so far (see validate/validate.h).
  const Repairs& repairs() const { return repairs_; }
  Repairs& repairs() { return repairs_; }
  // The opened handler of an encrypted document; null otherwise.
  const SecurityHandler* security() const { return security_.get(); }
  // The pages of the file's mapping (none for a document read from memory),
  // lent to a pass that reads stream data once, such as the writer's copy.
  base::ResidentPages& resident_pages() { return pages_; }
  // The object number of the trailer's /Info reference.
  std::optional<uint32_t> InfoObjectNumber() const;

  // The table in ascending object-number order.
  size_t entry_count() const { return slots_.size(); }
  EntryView EntryAt(size_t i);
  // Calls `visit` with the view EntryAt would give, without keeping a value
  // parsed that was not held before (nor the raw text of a compressed
  // object that was not dereferenced).
  void VisitEntry(size_t i, const std::function<void(const EntryView&)>& visit);

  // The value of object `r`: absent for free, missing or mismatched
  // entries. Resolves a compressed object on first use.
  const Object& Get(Ref r);
  // The same value, for change in place; null where Get finds nothing.
  Object* GetMutable(Ref r);
  // `v` itself, or what a chain of references starting at `v` ends at.
  const Object& Resolve(const Object& v);
  const Object& Catalog() { return Resolve(trailer_.Get("Root")); }
  // Calls `visit` with the value Get would give, without keeping an object
  // parsed that was not parsed before. A compressed object counts as
  // resolved from then on, exactly as after Get; it is parsed again when
  // asked for. For walks over everything reachable, which would otherwise
  // hold the whole document parsed.
  void Visit(Ref r, const std::function<void(const Object&)>& visit);
  // From now on Visit keeps what it parses, as Get does: for a reader that
  // goes on to hold the whole document anyway (a rewrite), so that a walk
  // over everything does not parse each object a second time.
  void KeepVisited() { keep_visited_ = true; }

  // Replaces object `r`'s value, or adds the object.
  void Set(Ref r, Object value);
  // Adds an object under the next unused number, generation 0.
  Ref Add(Object value);
  // Makes an entry free.
  void Free(uint32_t num);

  // Makes the model what reading back a plain rewrite of it gives: a file
  // with header `header_version`, a classic cross-reference table, no
  // object streams, `kept` (ascending, each under its table entry's
  // generation) and nothing else, every stream with its direct /Length,
  // and `trailer` with /Size. False, with nothing changed, when that cannot
  // be vouched for: an encrypted document (whose strings and lengths the
  // rewrite changes), a table rebuilt by scanning, or a kept object that is
  // an object stream or a cross-reference stream.
  bool SettleAsRewritten(std::span<const Ref> kept, Dict trailer, std::string header_version);

  // Where a plain rewrite put the text of an object it wrote as a value
  // (not a stream): `length` bytes at `offset` of the file it wrote.
  struct WrittenText {
    uint32_t num = 0;
    uint32_t length = 0;
    uint64_t offset = 0;
  };
  // After a plain rewrite of the settled document, in `file`: `texts`
  // (ascending numbers) replace what an earlier rewrite recorded. A later
  // rewrite copies the text of every object not changed since (through Set,
  // GetMutable or Free) instead of writing its value again.
  void KeepWrittenTexts(std::shared_ptr<const void> file, std::string_view bytes,
                        std::vector<WrittenText> texts);
  // Object `r`'s text as recorded, when the object has not changed since;
  // nullopt otherwise.
  std::optional<std::string_view> WrittenTextOf(Ref r);

  // What a plain rewrite kept, for the next rewrite of the settled
  // document: the objects (ascending; every object in use when it was
  // recorded) and the highest number they or the roots referred to.
  struct KeptObjects {
    std::vector<Ref> objects;
    uint32_t highest_referenced = 0;
    // The duplicate merge ran over them until it found nothing more.
    bool merged = false;
  };
  // Recorded right after SettleAsRewritten. Every change through Set,
  // GetMutable or Free is noted from then on.
  void RecordKept(KeptObjects kept);
  // The record, taken (none is left), while it still tells what the
  // trailer's /Root, /Info and /Encrypt reach: they are the references they
  // were, and no object it lists was freed, given another generation,
  // turned into or out of a stream, or changed what it refers to, and no
  // number that an object refers to was given to a new one. nullopt
  // otherwise.
  std::optional<KeptObjects> TakeKeptIfUnchanged();

  // A stream's data decoded through its Flate stages (drawing on the
  // document's decoding budget); other filters are left in place.
  base::Result<filter::Decoded> DecodeStream(const StreamRep& stream);

 private:
  // Unloaded: nothing parsed. Raw: a compressed object's raw text is held.
  // Resolved: a compressed object that was dereferenced but is not held.
  // Loaded: the value is held.
  enum class State : uint8_t { Unloaded, Raw, Resolved, Loaded };
  static constexpr uint32_t kNoValue = UINT32_MAX;
  // 24 bytes per entry: a table of many small objects costs little until
  // its objects are held.
  struct Slot {
    uint64_t offset = 0;  // InUse: file offset; Compressed: container number
    uint32_t num = 0;
    uint32_t gen_or_index = 0;  // Compressed: position in the container (the generation is 0)
    uint32_t value = kNoValue;  // index into values_, once a value was held
    EntryType type = EntryType::Free;
    State state = State::Unloaded;
    bool container : 1 = false;     // holds compressed objects
    bool text_kept : 1 = false;     // unchanged since its written text was recorded
    bool change_noted : 1 = false;  // a change since RecordKept was noted
    uint32_t gen() const { return type == EntryType::Compressed ? 0 : gen_or_index; }
  };
  static_assert(sizeof(Slot) == 24);
  // An object stream's index, or why there is none.
  struct ContainerLookup {
    std::shared_ptr<const ObjectStreamIndex> index;
    bool busy = false;  // being loaded further up the stack: try again later
  };

  Document(std::shared_ptr<const void> keep, std::string_view data, bool mapped);
  base::Status Load(std::string_view password);
  base::Status SetUpSecurity(std::string_view password);
  void AddScannedObjectStreams(const std::vector<uint64_t>& offsets);
  void FindCatalogIfMissing();

  Slot* Find(uint32_t num);
  // Before `slot` changes in any way: its recorded text no longer stands,
  // and the record of kept objects notes what it needs to tell whether it
  // still stands.
  void NoteChange(Slot& slot);
  Slot& Insert(uint32_t num);
  const Object& ValueOf(const Slot& slot) const;
  Object& HoldValue(Slot& slot);
  std::optional<Object> ParseInUse(Slot& slot);
  std::optional<Object> ParseCompressed(Slot& slot);
  const Object& LoadInUse(Slot& slot);
  const Object& ResolveCompressed(Slot& slot);
  std::optional<Object> RawText(Slot& slot);
  void MaterialiseRaw(Slot& slot);
  ContainerLookup Container(uint32_t num);
  bool IsXrefStreamOffset(uint64_t offset) const;

  std::shared_ptr<const void> keep_;
  std::string_view data_;
  base::ResidentPages pages_;
  std::string header_version_;
  bool xref_rebuilt_ = false;
  bool keep_visited_ = false;
  bool uses_xref_streams_ = false;
  bool uses_object_streams_ = false;
  Dict trailer_;
  std::unique_ptr<SecurityHandler> security_;
  Repairs repairs_;
  std::optional<uint32_t> encrypt_num_;
  std::vector<Slot> slots_;                     // by ascending object number
  std::unordered_map<uint32_t, Slot> scanned_;  // found in object streams, not yet in slots_
  // Held values; a slot keeps its cell once given one, and cells never
  // move, so values returned by reference survive changes to the table.
  std::deque<Object> values_;
  std::vector<uint64_t> xref_stream_offsets_;
  // The texts a plain rewrite recorded (KeepWrittenTexts), in the bytes
  // `written_file_` keeps.
  std::shared_ptr<const void> written_file_;
  std::string_view written_bytes_;
  std::vector<WrittenText> written_texts_;
  // RecordKept's record, the roots it was recorded under, and what each
  // object it lists referred to before its first change since (sorted).
  struct KeptRecord {
    KeptObjects kept;
    Object root, info, encrypt;
    std::vector<std::pair<uint32_t, std::vector<Ref>>> changed;
  };
  std::optional<KeptRecord> kept_record_;
  ContainerCache containers_;
  std::vector<uint32_t> loading_;  // objects being loaded, innermost last
  DecodeBudget budget_;
};

}  // namespace brisven::pdfcore
