/*
 * Opens a PDF held in memory or mapped from disk, builds a table of slots sorted by object number,
 * and parses each object when something first asks for it. Loading reads the cross-reference chain
 * or scans the bytes instead, then sets up decryption, then adds objects found in scanned object
 * streams, and last looks for a catalog. Lookups go from a reference through the slot table to a
 * parse of file bytes or of a decoded container, and results are held in cells that slots point to
 * by index. The list of objects being loaded is shared by these paths and stops cycles. The rest
 * edits the table and tracks changes, so that a rewrite can reuse earlier texts and results.
 */
#include "engine/pdfcore/file/document.h"

#include <algorithm>

#include "engine/base/file.h"
#include "engine/pdfcore/file/decrypt.h"
#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/syntax/parser.h"
#include "engine/pdfcore/syntax/strings.h"

namespace brisven::pdfcore {
namespace {

// The version text after a %PDF- near the start of the file.
std::string HeaderVersion(std::string_view data) {
  // Only the search window is searched for the marker, and the version stops at white space or
  // after 16 characters. "%PDF-1.7" followed by a newline gives "1.7".
  const size_t at = data.substr(0, limits::kHeaderSearchWindow).find("%PDF-");
  if (at == std::string_view::npos) return {};
  size_t end = at + 5;
  while (end < data.size() && end - at < 5 + 16 && !syntax::IsWhiteSpace(data[end])) ++end;
  return std::string(data.substr(at + 5, end - at - 5));
}

// The trailer's /Root names an object the table has.
bool RootListed(const XrefData& xref) {
  auto root = xref.trailer.Get("Root").AsRef();
  if (!root) return false;
  // The binary search relies on the entries being in ascending number order.
  auto it = std::lower_bound(xref.entries.begin(), xref.entries.end(), root->num,
                             [](const XrefEntry& e, uint32_t n) { return e.num < n; });
  return it != xref.entries.end() && it->num == root->num && it->type != EntryType::Free;
}

// The references `v` holds at any depth, sorted; false when it nests too
// deep to tell.
bool SortedRefs(const Object& v, std::vector<Ref>& out, int depth = 0) {
  // The depth limit bounds the recursion. A false return leaves `out` partly filled and unsorted,
  // so callers must discard it.
  if (depth > limits::kMaxNestingDepth) return false;
  if (auto r = v.AsRef()) {
    out.push_back(*r);
  } else if (const Array* items = v.AsArray()) {
    for (const Object& item : *items) {
      if (!SortedRefs(item, out, depth + 1)) return false;
    }
  } else if (const Dict* d = v.DictOf()) {
    for (const DictEntry& e : *d) {
      if (!SortedRefs(e.value, out, depth + 1)) return false;
    }
  }
  // Sorting happens once, at the outermost call. Duplicates stay: references to 5, 3 and 5 give 3,
  // 5, 5, so two lists compare equal only when each object is referred to equally often.
  if (depth == 0) std::sort(out.begin(), out.end());
  return true;
}

// Where `num` is among `objects` (ascending), or their end.
std::vector<Ref>::const_iterator Listed(const std::vector<Ref>& objects, uint32_t num) {
  auto it = std::lower_bound(objects.begin(), objects.end(), num,
                             [](Ref r, uint32_t n) { return r.num < n; });
  return it != objects.end() && it->num == num ? it : objects.end();
}

}  // namespace

// `data` must view memory that `keep` owns, since parsed values may go on pointing into it.
// Resident pages are tracked only for a mapped file.
Document::Document(std::shared_ptr<const void> keep, std::string_view data, bool mapped)
    : keep_(std::move(keep)),
      data_(data),
      pages_(mapped ? base::ResidentPages(data) : base::ResidentPages()),
      budget_(limits::kMaxDecodedDocumentBytes) {}

Document::~Document() = default;

base::Result<std::unique_ptr<Document>> Document::Read(const std::string& path,
                                                       std::string_view password) {
  auto mapped = base::MappedFile::Open(path);
  if (!mapped) return base::Fail(mapped.error());
  auto file = std::make_shared<base::MappedFile>(std::move(*mapped));
  std::string_view data = file->data();
  std::unique_ptr<Document> doc(new Document(std::move(file), data, true));
  if (auto s = doc->Load(password); !s) return base::Fail(s.error());
  return doc;
}

base::Result<std::unique_ptr<Document>> Document::ReadBytes(std::string bytes,
                                                            std::string_view password) {
  // The string moves to shared storage before the view is taken. A short string can hold its
  // characters inside itself, so a view taken before the move could dangle.
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  std::string_view data(*owned);
  std::unique_ptr<Document> doc(new Document(std::move(owned), data, false));
  if (auto s = doc->Load(password); !s) return base::Fail(s.error());
  return doc;
}

base::Status Document::Load(std::string_view password) {
  if (data_.empty()) return base::Fail("empty file");
  header_version_ = HeaderVersion(data_);

  auto chain = ReadXrefChain(data_, keep_, budget_);
  XrefData xref;
  // A chain that parses is still refused when its root is not a listed object or its offsets do
  // not check out. The scan below then builds the table from the bytes.
  if (chain && RootListed(*chain) && OffsetsHold(data_, *chain)) {
    xref = std::move(*chain);
  } else {
    auto scanned = ScanForObjects(data_, &pages_);
    if (!scanned) return std::unexpected(scanned.error());
    xref = std::move(*scanned);
    if (chain) {
      // The trailer startxref leads to is the one the file means; trailers
      // found by scanning only fill in what it lacks.
      Dict trailer = chain->trailer;
      for (const DictEntry& e : xref.trailer) {
        if (!trailer.Has(e.name())) trailer.Set(e.name(), e.value);
      }
      xref.trailer = std::move(trailer);
    }
    // At most one entry counts as no objects at all, unless object streams were found: their
    // members join the table only later, in AddScannedObjectStreams.
    if (xref.entries.size() <= 1 && xref.object_stream_offsets.empty()) {
      std::string why = chain ? "its objects cannot be found" : chain.error().text();
      return base::Fail("no objects found (cross-reference data: " + why + ")");
    }
  }
  xref_rebuilt_ = xref.rebuilt;
  uses_xref_streams_ = !xref.xref_stream_offsets.empty();
  trailer_ = std::move(xref.trailer);
  xref_stream_offsets_ = std::move(xref.xref_stream_offsets);

  slots_.reserve(xref.entries.size());
  for (const XrefEntry& e : xref.entries) {
    Slot& slot = slots_.emplace_back();
    slot.num = e.num;
    // One field serves two meanings to keep the slot small, so it has to be read together with the
    // type; gen() does this.
    slot.gen_or_index = e.type == EntryType::Compressed ? e.index : e.gen;
    slot.type = e.type;
    slot.offset = e.offset;
  }
  // Swapping with an empty vector gives the memory back now, where clear() would keep the
  // capacity.
  std::vector<XrefEntry>().swap(xref.entries);
  // This needs a second pass because Find works on the complete table, and a container may have a
  // higher number than its members. ParseInUse uses the flag to mark the stream's kind.
  for (Slot& slot : slots_) {
    if (slot.type != EntryType::Compressed) continue;
    uses_object_streams_ = true;
    if (Slot* c = Find(static_cast<uint32_t>(slot.offset))) c->container = true;
  }
  // Security comes before the two steps below because both parse objects, which must be decrypted
  // as they are read.
  if (auto s = SetUpSecurity(password); !s) return s;
  if (!xref.object_stream_offsets.empty()) AddScannedObjectStreams(xref.object_stream_offsets);
  FindCatalogIfMissing();
  if (!trailer_.Has("Root")) return base::Fail("no document catalog found");
  return {};
}

base::Status Document::SetUpSecurity(std::string_view password) {
  const Object& entry = trailer_.Get("Encrypt");
  if (entry.is_absent()) return {};
  // No handler exists yet, so this and the lookups below read objects as they stand in the file.
  const Object& value = Resolve(entry);
  if (value.is_absent()) {
    // A reference to nothing is null, and a null entry is no entry.
    trailer_.Erase("Encrypt");
    return {};
  }
  // The number is kept so that ParseInUse leaves this object undecrypted. A dictionary written
  // directly in the trailer has no number, and encrypt_num_ stays empty.
  if (auto r = entry.AsRef()) encrypt_num_ = r->num;
  const Dict* dict = value.AsDict();
  if (dict == nullptr) {
    return base::Fail("invalid encryption dictionary: /Encrypt is not a dictionary");
  }
  auto params =
      ReadEncryptionParams(*dict, [this](const Object& v) -> const Object& { return Resolve(v); });
  if (!params) return base::Fail(params.error());
  std::string first_id;
  // A missing or malformed /ID is no error here; the handler is then opened with an empty
  // identifier.
  if (const Array* id = Resolve(trailer_.Get("ID")).AsArray(); id && !id->empty()) {
    const Object& first = (*id)[0];
    if (first.kind() == Kind::String || first.kind() == Kind::HexString) {
      first_id = syntax::StringBytes(first.bytes(), first.kind() == Kind::HexString);
    }
  }
  auto handler = SecurityHandler::Open(*params, first_id, password);
  if (!handler) return base::Wrapf("cannot open encrypted document", handler.error());
  security_ = std::make_unique<SecurityHandler>(std::move(*handler));
  // Whatever was parsed to get here was read without decryption; only the
  // encryption dictionary itself is held that way.
  for (Slot& slot : slots_) {
    // An empty encrypt_num_ compares unequal to every number, so with a direct dictionary all
    // parsed slots are reset.
    if (slot.state != State::Unloaded && slot.num != encrypt_num_) {
      slot.state = State::Unloaded;
      if (slot.value != kNoValue) values_[slot.value] = Object();
    }
  }
  // Object streams indexed so far were decoded from undecrypted data, and failures are cached too,
  // so all of them must go.
  containers_.Clear();
  return {};
}

void Document::AddScannedObjectStreams(const std::vector<uint64_t>& offsets) {
  std::vector<Slot*> holders;
  for (uint64_t offset : offsets) {
    auto header = syntax::ReadObjectHeader(data_, static_cast<size_t>(offset));
    if (!header) continue;
    Slot* slot = Find(header->ref.num);
    // A stream counts only when the table's entry for its number points to this very offset. An
    // older copy of a renumbered or replaced object is passed over.
    if (slot == nullptr || slot->type != EntryType::InUse || slot->offset != offset) continue;
    // The flag has to be set before the stream is first loaded, because ParseInUse applies it
    // while building the value.
    slot->container = true;
    holders.push_back(slot);
  }
  std::vector<uint32_t> containers;
  for (Slot* holder : holders) containers.push_back(holder->num);
  // Later streams in the file are newer; objects found directly stay. New
  // entries wait aside (found by Find all the same) and join the table in
  // one merge: inserting each in turn would cost time in the square of
  // the table's size.
  for (size_t i = containers.size(); i-- > 0;) {
    const uint32_t container_num = containers[i];
    ContainerLookup lookup = Container(container_num);
    if (!lookup.index) continue;
    const auto& members = lookup.index->members;
    for (size_t k = 0; k < members.size(); ++k) {
      const uint32_t num = members[k].num;
      // Walking backwards makes the first find win. If streams A and then B both hold object 7, B
      // is read first and claims it, and A's copy is skipped here. Objects already in the table
      // win over both.
      if (num == 0 || Find(num) != nullptr) continue;
      Slot& slot = scanned_[num];
      slot.num = num;
      slot.type = EntryType::Compressed;
      slot.offset = container_num;
      // The position is a hint passed to the index's Find together with the number.
      slot.gen_or_index = static_cast<uint32_t>(k);
      uses_object_streams_ = true;
    }
  }
  std::vector<Slot> added;
  added.reserve(scanned_.size());
  for (const auto& [num, slot] : scanned_) added.push_back(slot);
  scanned_.clear();
  std::sort(added.begin(), added.end(), [](const Slot& a, const Slot& b) { return a.num < b.num; });
  const auto middle = static_cast<ptrdiff_t>(slots_.size());
  slots_.insert(slots_.end(), added.begin(), added.end());
  // Both halves are sorted and share no number, so the merge keeps the order Find depends on. Slot
  // pointers taken before the insertion are invalid from here on.
  std::inplace_merge(slots_.begin(), slots_.begin() + middle, slots_.end(),
                     [](const Slot& a, const Slot& b) { return a.num < b.num; });
}

void Document::FindCatalogIfMissing() {
  // A table read from the file's own chain is left as it is, even if its root is not a dictionary.
  if (Resolve(trailer_.Get("Root")).AsDict() != nullptr || !xref_rebuilt_) return;
  // The trailer names no usable catalog: take the last one in the file.
  std::optional<Ref> best;
  uint64_t best_offset = 0;
  for (Slot& slot : slots_) {
    if (slot.type != EntryType::InUse) continue;
    const Dict* d = LoadInUse(slot).AsDict();
    // With catalogs at offsets 900 and 4000 the second is taken. Only objects standing directly in
    // the file are considered, not compressed ones.
    if (d && d->Get("Type").IsName("Catalog") && (!best || slot.offset >= best_offset)) {
      best = Ref{slot.num, slot.gen()};
      best_offset = slot.offset;
    }
  }
  if (best) trailer_.Set("Root", Object::Reference(*best));
}

std::optional<uint32_t> Document::InfoObjectNumber() const {
  if (auto r = trailer_.Get("Info").AsRef()) return r->num;
  return std::nullopt;
}

Document::Slot* Document::Find(uint32_t num) {
  // Most tables number their objects without gaps: try the place a dense
  // table would give before searching.
  if (!slots_.empty() && num >= slots_.front().num) {
    // If the table starts at 0, object 12 is tried at index 12. A gap before it puts another
    // number there, the comparison fails, and the binary search takes over.
    const size_t guess = num - slots_.front().num;
    if (guess < slots_.size() && slots_[guess].num == num) return &slots_[guess];
  }
  auto it = std::lower_bound(slots_.begin(), slots_.end(), num,
                             [](const Slot& s, uint32_t n) { return s.num < n; });
  if (it != slots_.end() && it->num == num) return &*it;
  if (scanned_.empty()) return nullptr;
  auto aside = scanned_.find(num);
  return aside == scanned_.end() ? nullptr : &aside->second;
}

// `num` must not be in the table yet. Inserting shifts or reallocates slots, so slot pointers and
// references held by the caller become invalid.
Document::Slot& Document::Insert(uint32_t num) {
  auto it = std::lower_bound(slots_.begin(), slots_.end(), num,
                             [](const Slot& s, uint32_t n) { return s.num < n; });
  Slot slot;
  slot.num = num;
  return *slots_.insert(it, slot);
}

const Object& Document::ValueOf(const Slot& slot) const {
  return slot.value == kNoValue ? Object::Null() : values_[slot.value];
}

Object& Document::HoldValue(Slot& slot) {
  if (slot.value == kNoValue) {
    slot.value = static_cast<uint32_t>(values_.size());
    // Growing a deque at its end leaves existing elements in place, which keeps references handed
    // out earlier valid.
    values_.emplace_back();
  }
  return values_[slot.value];
}

bool Document::IsXrefStreamOffset(uint64_t offset) const {
  return std::binary_search(xref_stream_offsets_.begin(), xref_stream_offsets_.end(), offset);
}

// Parses without storing anything. nullopt means the object cannot be read at this moment and may
// be tried again; an absent object means it was read and there is nothing usable, which is final.
std::optional<Object> Document::ParseInUse(Slot& slot) {
  if (std::find(loading_.begin(), loading_.end(), slot.num) != loading_.end() ||
      loading_.size() >= static_cast<size_t>(limits::kMaxResolveDepth)) {
    return std::nullopt;  // a cycle or a chain too long: nothing now, maybe later
  }
  const uint32_t num = slot.num;
  const uint64_t offset = slot.offset;
  const bool container = slot.container;
  loading_.push_back(num);
  // The offset is capped at the data size before it is narrowed, so one past the end starts at the
  // end. The callback looks up integers held in other objects, such as a stream length, and can
  // re-enter this method; loading_ bounds that.
  auto parsed = syntax::ParseIndirectObject(
      data_, static_cast<size_t>(std::min<uint64_t>(offset, data_.size())), keep_,
      [this](Ref r) -> std::optional<int64_t> { return Get(r).AsInteger(); });
  loading_.pop_back();
  Object value;
  // A different object number at the offset means the entry points to the wrong place, and the
  // value stays absent.
  if (parsed && parsed->ref.num == num) value = std::move(parsed->value);
  // Cross-reference streams are never encrypted in a PDF, so they must skip decryption, as must
  // the encryption dictionary.
  if (IsXrefStreamOffset(offset)) {
    value.SetStreamKind(Kind::XRefStream);
  } else {
    if (security_ && num != encrypt_num_) {
      DecryptValue(*security_, Ref{num, slot.gen()}, value);
    }
    if (container) value.SetStreamKind(Kind::ObjectStream);
  }
  return value;
}

const Object& Document::LoadInUse(Slot& slot) {
  if (slot.state == State::Loaded) return ValueOf(slot);
  std::optional<Object> value = ParseInUse(slot);
  // The slot stays Unloaded, so a later call outside the cycle can still succeed.
  if (!value) return Object::Null();
  Object& held = HoldValue(slot);
  held = std::move(*value);
  slot.state = State::Loaded;
  return held;
}

Document::ContainerLookup Document::Container(uint32_t num) {
  // A held null pointer is an answer too: this container is known to be unusable and is not tried
  // again.
  if (auto held = containers_.Find(num)) return {*held, false};
  Slot* slot = Find(num);
  if (slot == nullptr || slot->type != EntryType::InUse) {
    containers_.Put(num, nullptr);
    return {};
  }
  // Reached when a container's own parse needs an object stored inside it. Busy results are not
  // cached, since the container may load properly once the outer call ends.
  if (slot->state != State::Loaded &&
      std::find(loading_.begin(), loading_.end(), num) != loading_.end()) {
    return {nullptr, true};
  }
  const Object& v = LoadInUse(*slot);
  // Loading can also stop at the depth limit, which says nothing about the container itself, so
  // this too is reported as busy.
  if (slot->state != State::Loaded) return {nullptr, true};
  std::shared_ptr<const ObjectStreamIndex> index;
  if (const StreamRep* s = v.AsStream()) {
    // An index dropped from the cache has to be decoded again. That goes through a separate budget
    // call, so the budget can tell a repeat from a first decode.
    auto decoded = containers_.DecodedBefore(num)
                       ? budget_.DecodeFullyAgain(s->dict, s->data.view())
                       : budget_.DecodeFully(s->dict, s->data.view());
    if (decoded) {
      auto built = IndexObjectStream(s->dict, std::move(*decoded));
      if (built) index = std::make_shared<const ObjectStreamIndex>(std::move(*built));
    }
  }
  containers_.Put(num, index);
  return {index, false};
}

// The raw text of a compressed object; absent when its container cannot
// be read; nullopt while the container is being loaded.
std::optional<Object> Document::RawText(Slot& slot) {
  ContainerLookup lookup = Container(static_cast<uint32_t>(slot.offset));
  if (lookup.busy) return std::nullopt;
  if (!lookup.index) return Object();
  auto pos = lookup.index->Find(slot.num, slot.gen_or_index);
  auto text = pos ? lookup.index->MemberText(*pos) : std::nullopt;
  if (!text) return Object();
  // The text is a view into the decoded container, so that data goes along with it and the object
  // does not depend on the cache keeping the index.
  return Object::Compressed(SharedBytes(lookup.index->data, *text));
}

void Document::MaterialiseRaw(Slot& slot) {
  if (slot.state != State::Unloaded) return;
  std::optional<Object> raw = RawText(slot);
  if (!raw) return;
  slot.state = State::Raw;
  // An absent result takes no cell, as ValueOf gives null without one. A cell the slot already has
  // must be overwritten, or its old content would show.
  if (!raw->is_absent() || slot.value != kNoValue) HoldValue(slot) = std::move(*raw);
}

std::optional<Object> Document::ParseCompressed(Slot& slot) {
  std::string_view text;
  // Declared outside the branch because `text` points into the index's data, which must outlive
  // the parse below even if the cache lets it go.
  std::shared_ptr<const ObjectStreamIndex> index;
  if (slot.state == State::Raw) {
    text = ValueOf(slot).bytes();
  } else {
    ContainerLookup lookup = Container(static_cast<uint32_t>(slot.offset));
    if (lookup.busy) return std::nullopt;
    index = lookup.index;
    auto pos = index ? index->Find(slot.num, slot.gen_or_index) : std::nullopt;
    if (auto t = pos ? index->MemberText(*pos) : std::nullopt) text = *t;
  }
  Object value;
  // No decryption happens here: the container was decrypted as a whole when it was loaded. Text
  // that does not parse leaves the value absent.
  if (auto parsed = syntax::ParseDirect(text, 0)) value = std::move(*parsed);
  return value;
}

const Object& Document::ResolveCompressed(Slot& slot) {
  if (slot.state == State::Loaded) return ValueOf(slot);
  std::optional<Object> value = ParseCompressed(slot);
  if (!value) return Object::Null();  // its container is being loaded
  Object& held = HoldValue(slot);
  held = std::move(*value);
  slot.state = State::Loaded;
  return held;
}

void Document::Visit(Ref r, const std::function<void(const Object&)>& visit) {
  Slot* slot = Find(r.num);
  // A value already held is passed on as it is, and Get handles what has no value. Only objects
  // that would need a fresh parse take the path below.
  if (keep_visited_ || slot == nullptr || slot->gen() != r.gen || slot->type == EntryType::Free ||
      slot->state == State::Loaded) {
    visit(Get(r));
    return;
  }
  std::optional<Object> value =
      slot->type == EntryType::InUse ? ParseInUse(*slot) : ParseCompressed(*slot);
  if (!value) {
    visit(Object::Null());
    return;
  }
  // Set before `visit` runs, so that a callback looking at this entry sees it as dereferenced. The
  // raw text is dropped because the state no longer uses it.
  if (slot->type == EntryType::Compressed) {
    // Resolved from now on; the value is parsed again when someone asks.
    slot->state = State::Resolved;
    if (slot->value != kNoValue) values_[slot->value] = Object();
  }
  visit(*value);
}

const Object& Document::Get(Ref r) {
  Slot* slot = Find(r.num);
  // The generation must match too: a reference to 7 with generation 1 finds nothing when the entry
  // has generation 0. Compressed objects count as generation 0.
  if (slot == nullptr || slot->gen() != r.gen) return Object::Null();
  switch (slot->type) {
    case EntryType::Free:
      return Object::Null();
    case EntryType::InUse:
      return LoadInUse(*slot);
    case EntryType::Compressed:
      return ResolveCompressed(*slot);
  }
  return Object::Null();
}

Object* Document::GetMutable(Ref r) {
  const Object& v = Get(r);
  // Comparing addresses tells the shared null object from a held value that is absent. The shared
  // one must never be handed out for change, as every failed lookup returns it.
  if (&v == &Object::Null()) return nullptr;
  // The caller may change it: its recorded text no longer stands.
  if (Slot* slot = Find(r.num)) NoteChange(*slot);
  return const_cast<Object*>(&v);
}

const Object& Document::Resolve(const Object& v) {
  const Object* cur = &v;
  for (int hops = 0; hops < limits::kMaxReferenceChain; ++hops) {
    auto r = cur->AsRef();
    if (!r) return *cur;
    cur = &Get(*r);
  }
  // An object that refers to itself uses up all hops and ends here as null.
  return cur->kind() == Kind::Reference ? Object::Null() : *cur;
}

EntryView Document::EntryAt(size_t i) {
  Slot& slot = slots_[i];
  EntryView view{slot.num, slot.gen(), slot.type == EntryType::Free, &Object::Null()};
  if (slot.type == EntryType::InUse) {
    view.value = &LoadInUse(slot);
  } else if (slot.type == EntryType::Compressed) {
    // A dereferenced object is shown parsed, and EntryAt then holds it. One never dereferenced is
    // shown as raw text.
    if (slot.state == State::Resolved) {
      view.value = &ResolveCompressed(slot);
    } else {
      MaterialiseRaw(slot);
      view.value = &ValueOf(slot);
    }
  }
  return view;
}

void Document::VisitEntry(size_t i, const std::function<void(const EntryView&)>& visit) {
  Slot& slot = slots_[i];
  EntryView view{slot.num, slot.gen(), slot.type == EntryType::Free, &Object::Null()};
  // Lives until `visit` returns, so the view's value must not be kept beyond the callback. The
  // slot's state is left alone.
  std::optional<Object> parsed;
  if (slot.type == EntryType::InUse && slot.state != State::Loaded) {
    parsed = ParseInUse(slot);
  } else if (slot.type == EntryType::Compressed && slot.state == State::Resolved) {
    parsed = ParseCompressed(slot);
  } else if (slot.type == EntryType::Compressed && slot.state == State::Unloaded) {
    parsed = RawText(slot);
  } else if (slot.type != EntryType::Free) {
    view.value = &ValueOf(slot);
  }
  // A busy container or a cycle gives no value, and the view keeps pointing to null.
  if (parsed) view.value = &*parsed;
  visit(view);
}

void Document::Set(Ref r, Object value) {
  Slot* slot = Find(r.num);
  if (slot == nullptr) slot = &Insert(r.num);
  // This must come before the fields change, because NoteChange reads the old type and value.
  NoteChange(*slot);
  slot->gen_or_index = r.gen;
  slot->type = EntryType::InUse;
  slot->state = State::Loaded;
  HoldValue(*slot) = std::move(value);
}

Ref Document::Add(Object value) {
  // Free entries count as well, so a table ending at 41 gives 42 whatever the state of 41. An
  // empty table starts at 1, as number 0 is not for ordinary objects.
  const uint32_t num = slots_.empty() ? 1 : slots_.back().num + 1;
  Set(Ref{num, 0}, std::move(value));
  return Ref{num, 0};
}

void Document::Free(uint32_t num) {
  if (Slot* slot = Find(num)) {
    NoteChange(*slot);
    // Done while the type still says what the field means. For a compressed object at position 5,
    // gen() gives 0; changing the type first would turn the 5 into its generation.
    slot->gen_or_index = slot->gen();
    slot->type = EntryType::Free;
    slot->state = State::Loaded;
    if (slot->value != kNoValue) values_[slot->value] = Object();
  }
}

bool Document::SettleAsRewritten(std::span<const Ref> kept, Dict trailer,
                                 std::string header_version) {
  if (security_ != nullptr || xref_rebuilt_ || !scanned_.empty()) return false;
  kept_record_.reset();
  for (const Ref r : kept) {
    const Slot* slot = Find(r.num);
    if (slot == nullptr || slot->type == EntryType::Free || slot->gen() != r.gen) return false;
  }
  // Every kept value held first, while the containers are still there.
  for (const Ref r : kept) {
    const Object& v = Get(r);
    if (v.kind() == Kind::ObjectStream || v.kind() == Kind::XRefStream) return false;
    const Slot* slot = Find(r.num);
    if (slot->state != State::Loaded || slot->value == kNoValue) return false;
  }
  // Slots and `kept` are both ascending, so one walk pairs them. With slots 1 to 4 and kept 1 and
  // 4, objects 2 and 3 are freed.
  size_t k = 0;
  uint32_t highest = 0;
  for (Slot& slot : slots_) {
    while (k < kept.size() && kept[k].num < slot.num) ++k;
    if (k == kept.size() || kept[k].num != slot.num) {
      if (slot.type != EntryType::Free) Free(slot.num);
      slot.container = false;
      continue;
    }
    Object& value = values_[slot.value];
    if (StreamRep* s = value.AsStream()) {
      // A direct length replaces a reference to a length object, which may not be among the kept
      // ones.
      s->dict.Set("Length", Object::Integer(static_cast<int64_t>(s->data.size())));
    }
    slot.gen_or_index = kept[k].gen;
    slot.type = EntryType::InUse;
    slot.state = State::Loaded;
    slot.container = false;
    slot.offset = 0;
    highest = slot.num;
  }
  // The written table ends at the highest object written.
  while (!slots_.empty() && slots_.back().num > highest) {
    // The cell itself stays in the deque, since removing it would shift the indexes of others;
    // only its content is released.
    if (slots_.back().value != kNoValue) values_[slots_.back().value] = Object();
    slots_.pop_back();
  }
  // Size is one more than the highest number: 41 gives 42. Widening before the addition keeps the
  // largest number from wrapping to 0.
  trailer.Set("Size", Object::Integer(static_cast<int64_t>(highest) + 1));
  trailer_ = std::move(trailer);
  header_version_ = std::move(header_version);
  uses_xref_streams_ = false;
  uses_object_streams_ = false;
  encrypt_num_.reset();
  repairs_ = Repairs();
  xref_stream_offsets_.clear();
  return true;
}

void Document::KeepWrittenTexts(std::shared_ptr<const void> file, std::string_view bytes,
                                std::vector<WrittenText> texts) {
  // Flags from an earlier rewrite must go first, as they would vouch for texts in a file about to
  // be replaced.
  for (Slot& slot : slots_) slot.text_kept = false;
  for (const WrittenText& t : texts) {
    if (Slot* slot = Find(t.num); slot != nullptr && slot->type == EntryType::InUse) {
      slot->text_kept = true;
    }
  }
  written_file_ = std::move(file);
  written_bytes_ = bytes;
  written_texts_ = std::move(texts);
}

std::optional<std::string_view> Document::WrittenTextOf(Ref r) {
  const Slot* slot = Find(r.num);
  if (slot == nullptr || !slot->text_kept || slot->gen() != r.gen) return std::nullopt;
  auto it = std::lower_bound(written_texts_.begin(), written_texts_.end(), r.num,
                             [](const WrittenText& t, uint32_t n) { return t.num < n; });
  if (it == written_texts_.end() || it->num != r.num) return std::nullopt;
  // Subtracting instead of adding avoids overflow. With 100 bytes, offset 90 and length 20, the 20
  // exceeds the 10 left and there is no text.
  if (it->offset > written_bytes_.size() || it->length > written_bytes_.size() - it->offset) {
    return std::nullopt;
  }
  return written_bytes_.substr(it->offset, it->length);
}

void Document::NoteChange(Slot& slot) {
  slot.text_kept = false;
  // Only the first change since RecordKept matters, because the record needs the references as
  // they were then, not those between two edits.
  if (!kept_record_ || slot.change_noted) return;
  slot.change_noted = true;
  const KeptObjects& kept = kept_record_->kept;
  if (Listed(kept.objects, slot.num) == kept.objects.end()) {
    // Nothing kept reaches this object unless a reference names its number.
    if (slot.num <= kept.highest_referenced) kept_record_.reset();
    return;
  }
  const Object* was = slot.value != kNoValue ? &values_[slot.value] : nullptr;
  std::vector<Ref> refs;
  // The old references cannot be stated for these cases, so the whole record is given up rather
  // than left uncertain.
  if (slot.type != EntryType::InUse || was == nullptr || was->is_stream_kind() ||
      !SortedRefs(*was, refs)) {
    kept_record_.reset();
    return;
  }
  kept_record_->changed.emplace_back(slot.num, std::move(refs));
}

void Document::RecordKept(KeptObjects kept) {
  kept_record_.reset();
  for (Slot& slot : slots_) slot.change_noted = false;
  KeptRecord record{
      std::move(kept), trailer_.Get("Root"), trailer_.Get("Info"), trailer_.Get("Encrypt"), {}};
  for (const Object* root : {&record.root, &record.info, &record.encrypt}) {
    // A root held directly in the trailer can be edited without NoteChange being told, so nothing
    // is recorded for such a document.
    if (!root->is_absent() && !root->AsRef()) return;
  }
  kept_record_ = std::move(record);
}

std::optional<Document::KeptObjects> Document::TakeKeptIfUnchanged() {
  // The record is taken out before any check, so it is gone even when the answer is nullopt.
  std::optional<KeptRecord> record = std::exchange(kept_record_, std::nullopt);
  if (!record) return std::nullopt;
  auto same_root = [&](const char* key, const Object& was) {
    const Object& now = trailer_.Get(key);
    // A reference replaced by a direct value fails as well, since AsRef then gives nothing.
    return was.is_absent() ? now.is_absent() : now.AsRef() == was.AsRef();
  };
  if (!same_root("Root", record->root) || !same_root("Info", record->info) ||
      !same_root("Encrypt", record->encrypt)) {
    return std::nullopt;
  }
  for (const auto& [num, refs] : record->changed) {
    const Slot* slot = Find(num);
    if (slot == nullptr || slot->type != EntryType::InUse || slot->value == kNoValue ||
        slot->gen() != Listed(record->kept.objects, num)->gen) {
      return std::nullopt;
    }
    const Object& now = values_[slot->value];
    std::vector<Ref> now_refs;
    // Only references count. Changing a number or reordering entries passes, while a second
    // reference to the same object makes the lists differ.
    if (now.is_stream_kind() || !SortedRefs(now, now_refs) || now_refs != refs) {
      return std::nullopt;
    }
  }
  return std::move(record->kept);
}

base::Result<filter::Decoded> Document::DecodeStream(const StreamRep& stream) {
  // The decoded data is not cached, so asking twice decodes twice.
  return budget_.Decode(stream.dict, stream.data.view());
}

}  // namespace brisven::pdfcore
