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
  auto it = std::lower_bound(xref.entries.begin(), xref.entries.end(), root->num,
                             [](const XrefEntry& e, uint32_t n) { return e.num < n; });
  return it != xref.entries.end() && it->num == root->num && it->type != EntryType::Free;
}

}  // namespace

Document::Document(std::shared_ptr<const void> keep, std::string_view data)
    : keep_(std::move(keep)), data_(data), budget_(limits::kMaxDecodedDocumentBytes) {}

Document::~Document() = default;

base::Result<std::unique_ptr<Document>> Document::Read(const std::string& path) {
  auto mapped = base::MappedFile::Open(path);
  if (!mapped) return base::Fail(mapped.error());
  auto file = std::make_shared<base::MappedFile>(std::move(*mapped));
  std::string_view data = file->data();
  std::unique_ptr<Document> doc(new Document(std::move(file), data));
  if (auto s = doc->Load(); !s) return base::Fail(s.error());
  return doc;
}

base::Result<std::unique_ptr<Document>> Document::ReadBytes(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  std::string_view data(*owned);
  std::unique_ptr<Document> doc(new Document(std::move(owned), data));
  if (auto s = doc->Load(); !s) return base::Fail(s.error());
  return doc;
}

base::Status Document::Load() {
  if (data_.empty()) return base::Fail("empty file");
  header_version_ = HeaderVersion(data_);

  auto chain = ReadXrefChain(data_, keep_, budget_);
  XrefData xref;
  if (chain && RootListed(*chain) && OffsetsHold(data_, *chain)) {
    xref = std::move(*chain);
  } else {
    xref = ScanForObjects(data_);
    if (chain) {
      // The trailer startxref leads to is the one the file means; trailers
      // found by scanning only fill in what it lacks.
      Dict trailer = chain->trailer;
      for (const DictEntry& e : xref.trailer) {
        if (!trailer.Has(e.name())) trailer.Set(e.name(), e.value);
      }
      xref.trailer = std::move(trailer);
    }
    if (xref.entries.size() <= 1 && xref.object_stream_offsets.empty()) {
      std::string why = chain ? "its objects cannot be found" : chain.error().text();
      return base::Fail("no objects found (cross-reference data: " + why + ")");
    }
  }
  xref_rebuilt_ = xref.rebuilt;
  uses_xref_streams_ = !xref.xref_stream_offsets.empty();
  trailer_ = std::move(xref.trailer);
  xref_stream_offsets_ = std::move(xref.xref_stream_offsets);

  order_.reserve(xref.entries.size());
  for (const XrefEntry& e : xref.entries) {
    Slot& slot = slots_.emplace_back();
    slot.num = e.num;
    slot.gen = e.gen;
    slot.type = e.type;
    slot.offset = e.offset;
    slot.index = e.index;
    order_.push_back(static_cast<uint32_t>(slots_.size() - 1));
  }
  for (Slot& slot : slots_) {
    if (slot.type != EntryType::Compressed) continue;
    uses_object_streams_ = true;
    if (Slot* c = Find(static_cast<uint32_t>(slot.offset))) c->container = true;
  }
  if (auto s = SetUpSecurity(); !s) return s;
  if (!xref.object_stream_offsets.empty()) AddScannedObjectStreams(xref.object_stream_offsets);
  FindCatalogIfMissing();
  if (!trailer_.Has("Root")) return base::Fail("no document catalog found");
  return {};
}

base::Status Document::SetUpSecurity() {
  const Object& entry = trailer_.Get("Encrypt");
  if (entry.is_absent()) return {};
  const Object& value = Resolve(entry);
  if (value.is_absent()) {
    // A reference to nothing is null, and a null entry is no entry.
    trailer_.Erase("Encrypt");
    return {};
  }
  if (auto r = entry.AsRef()) encrypt_num_ = r->num;
  const Dict* dict = value.AsDict();
  if (dict == nullptr) {
    return base::Fail("invalid encryption dictionary: /Encrypt is not a dictionary");
  }
  auto params =
      ReadEncryptionParams(*dict, [this](const Object& v) -> const Object& { return Resolve(v); });
  if (!params) return base::Fail(params.error());
  std::string first_id;
  if (const Array* id = Resolve(trailer_.Get("ID")).AsArray(); id && !id->empty()) {
    const Object& first = (*id)[0];
    if (first.kind() == Kind::String || first.kind() == Kind::HexString) {
      first_id = syntax::StringBytes(first.bytes(), first.kind() == Kind::HexString);
    }
  }
  auto handler = SecurityHandler::Open(*params, first_id, "");
  if (!handler) return base::Wrapf("cannot open encrypted document", handler.error());
  security_ = std::make_unique<SecurityHandler>(std::move(*handler));
  // Whatever was parsed to get here was read without decryption; only the
  // encryption dictionary itself is held that way.
  for (Slot& slot : slots_) {
    if (slot.state != State::Unloaded && slot.num != encrypt_num_) {
      slot.state = State::Unloaded;
      slot.value = Object();
    }
  }
  containers_.clear();
  return {};
}

void Document::AddScannedObjectStreams(const std::vector<uint64_t>& offsets) {
  std::vector<Slot*> holders;
  for (uint64_t offset : offsets) {
    auto header = syntax::ReadObjectHeader(data_, static_cast<size_t>(offset));
    if (!header) continue;
    Slot* slot = Find(header->ref.num);
    if (slot == nullptr || slot->type != EntryType::InUse || slot->offset != offset) continue;
    slot->container = true;
    holders.push_back(slot);
  }
  // Later streams in the file are newer; objects found directly stay.
  for (size_t i = holders.size(); i-- > 0;) {
    const uint32_t container_num = holders[i]->num;
    ContainerLookup lookup = Container(container_num);
    if (!lookup.index) continue;
    const auto& members = lookup.index->members;
    for (size_t k = 0; k < members.size(); ++k) {
      if (Find(members[k].num) != nullptr || members[k].num == 0) continue;
      Slot& slot = Insert(members[k].num);
      slot.type = EntryType::Compressed;
      slot.offset = container_num;
      slot.index = static_cast<uint32_t>(k);
      uses_object_streams_ = true;
    }
  }
}

void Document::FindCatalogIfMissing() {
  if (Resolve(trailer_.Get("Root")).AsDict() != nullptr || !xref_rebuilt_) return;
  // The trailer names no usable catalog: take the last one in the file.
  std::optional<Ref> best;
  uint64_t best_offset = 0;
  for (uint32_t i : order_) {
    Slot& slot = slots_[i];
    if (slot.type != EntryType::InUse) continue;
    const Dict* d = LoadInUse(slot).AsDict();
    if (d && d->Get("Type").IsName("Catalog") && (!best || slot.offset >= best_offset)) {
      best = Ref{slot.num, slot.gen};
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
  auto it = std::lower_bound(order_.begin(), order_.end(), num,
                             [this](uint32_t i, uint32_t n) { return slots_[i].num < n; });
  if (it == order_.end() || slots_[*it].num != num) return nullptr;
  return &slots_[*it];
}

Document::Slot& Document::Insert(uint32_t num) {
  auto it = std::lower_bound(order_.begin(), order_.end(), num,
                             [this](uint32_t i, uint32_t n) { return slots_[i].num < n; });
  Slot& slot = slots_.emplace_back();
  slot.num = num;
  order_.insert(it, static_cast<uint32_t>(slots_.size() - 1));
  return slot;
}

bool Document::IsXrefStreamOffset(uint64_t offset) const {
  return std::binary_search(xref_stream_offsets_.begin(), xref_stream_offsets_.end(), offset);
}

std::optional<Object> Document::ParseInUse(Slot& slot) {
  if (std::find(loading_.begin(), loading_.end(), slot.num) != loading_.end() ||
      loading_.size() >= static_cast<size_t>(limits::kMaxResolveDepth)) {
    return std::nullopt;  // a cycle or a chain too long: nothing now, maybe later
  }
  loading_.push_back(slot.num);
  auto parsed = syntax::ParseIndirectObject(
      data_, static_cast<size_t>(std::min<uint64_t>(slot.offset, data_.size())), keep_,
      [this](Ref r) -> std::optional<int64_t> { return Get(r).AsInteger(); });
  loading_.pop_back();
  Object value;
  if (parsed && parsed->ref.num == slot.num) value = std::move(parsed->value);
  if (IsXrefStreamOffset(slot.offset)) {
    value.SetStreamKind(Kind::XRefStream);
  } else {
    if (security_ && slot.num != encrypt_num_) {
      DecryptValue(*security_, Ref{slot.num, slot.gen}, value);
    }
    if (slot.container) value.SetStreamKind(Kind::ObjectStream);
  }
  return value;
}

const Object& Document::LoadInUse(Slot& slot) {
  if (slot.state == State::Loaded) return slot.value;
  std::optional<Object> value = ParseInUse(slot);
  if (!value) return Object::Null();
  slot.value = std::move(*value);
  slot.state = State::Loaded;
  return slot.value;
}

Document::ContainerLookup Document::Container(uint32_t num) {
  if (auto it = containers_.find(num); it != containers_.end()) return {it->second, false};
  Slot* slot = Find(num);
  if (slot == nullptr || slot->type != EntryType::InUse) {
    containers_[num] = nullptr;
    return {};
  }
  if (slot->state != State::Loaded &&
      std::find(loading_.begin(), loading_.end(), num) != loading_.end()) {
    return {nullptr, true};
  }
  const Object& v = LoadInUse(*slot);
  if (slot->state != State::Loaded) return {nullptr, true};
  std::shared_ptr<const ObjectStreamIndex> index;
  if (const StreamRep* s = v.AsStream()) {
    auto decoded = budget_.DecodeFully(s->dict, s->data.view());
    if (decoded) {
      auto built = IndexObjectStream(s->dict, std::move(*decoded));
      if (built) index = std::make_shared<const ObjectStreamIndex>(std::move(*built));
    }
  }
  containers_[num] = index;
  return {index, false};
}

void Document::MaterialiseRaw(Slot& slot) {
  if (slot.state != State::Unloaded) return;
  ContainerLookup lookup = Container(static_cast<uint32_t>(slot.offset));
  if (lookup.busy) return;
  slot.state = State::Raw;
  if (!lookup.index) return;
  auto pos = lookup.index->Find(slot.num, slot.index);
  if (!pos) return;
  auto text = lookup.index->MemberText(*pos);
  if (!text) return;
  slot.value = Object::Compressed(SharedBytes(lookup.index->data, *text));
}

std::optional<Object> Document::ParseCompressed(Slot& slot) {
  std::string_view text;
  std::shared_ptr<const ObjectStreamIndex> index;
  if (slot.state == State::Raw) {
    text = slot.value.bytes();
  } else {
    ContainerLookup lookup = Container(static_cast<uint32_t>(slot.offset));
    if (lookup.busy) return std::nullopt;
    index = lookup.index;
    auto pos = index ? index->Find(slot.num, slot.index) : std::nullopt;
    if (auto t = pos ? index->MemberText(*pos) : std::nullopt) text = *t;
  }
  Object value;
  if (auto parsed = syntax::ParseDirect(text, 0)) value = std::move(*parsed);
  return value;
}

const Object& Document::ResolveCompressed(Slot& slot) {
  if (slot.state == State::Loaded) return slot.value;
  std::optional<Object> value = ParseCompressed(slot);
  if (!value) return Object::Null();  // its container is being loaded
  slot.value = std::move(*value);
  slot.state = State::Loaded;
  return slot.value;
}

void Document::Visit(Ref r, const std::function<void(const Object&)>& visit) {
  Slot* slot = Find(r.num);
  if (slot == nullptr || slot->gen != r.gen || slot->type == EntryType::Free ||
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
  if (slot->type == EntryType::Compressed) {
    // Resolved from now on; the value is parsed again when someone asks.
    slot->state = State::Resolved;
    slot->value = Object();
  }
  visit(*value);
}

const Object& Document::Get(Ref r) {
  Slot* slot = Find(r.num);
  if (slot == nullptr || slot->gen != r.gen) return Object::Null();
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
  if (&v == &Object::Null()) return nullptr;
  return const_cast<Object*>(&v);
}

const Object& Document::Resolve(const Object& v) {
  const Object* cur = &v;
  for (int hops = 0; hops < limits::kMaxReferenceChain; ++hops) {
    auto r = cur->AsRef();
    if (!r) return *cur;
    cur = &Get(*r);
  }
  return cur->kind() == Kind::Reference ? Object::Null() : *cur;
}

EntryView Document::EntryAt(size_t i) {
  Slot& slot = slots_[order_[i]];
  EntryView view{slot.num, slot.gen, slot.type == EntryType::Free, &Object::Null()};
  if (slot.type == EntryType::InUse) {
    view.value = &LoadInUse(slot);
  } else if (slot.type == EntryType::Compressed) {
    if (slot.state == State::Resolved) {
      view.value = &ResolveCompressed(slot);
    } else {
      MaterialiseRaw(slot);
      view.value = &slot.value;
    }
  }
  return view;
}

void Document::Set(Ref r, Object value) {
  Slot* slot = Find(r.num);
  if (slot == nullptr) slot = &Insert(r.num);
  slot->gen = r.gen;
  slot->type = EntryType::InUse;
  slot->state = State::Loaded;
  slot->value = std::move(value);
}

Ref Document::Add(Object value) {
  const uint32_t num = order_.empty() ? 1 : slots_[order_.back()].num + 1;
  Set(Ref{num, 0}, std::move(value));
  return Ref{num, 0};
}

void Document::Free(uint32_t num) {
  if (Slot* slot = Find(num)) {
    slot->type = EntryType::Free;
    slot->state = State::Loaded;
    slot->value = Object();
  }
}

base::Result<filter::Decoded> Document::DecodeStream(const StreamRep& stream) {
  return budget_.Decode(stream.dict, stream.data.view());
}

}  // namespace brisven::pdfcore
