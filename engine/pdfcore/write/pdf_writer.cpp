/*
 * Turns objects into the bytes of a PDF file and closes it with a cross-reference section built
 * from entries_. Add and AddText either write an object at once, noting its offset, or queue it in
 * the packed_ buffers, which FlushObjectStream compresses into one object stream before entering
 * its members. Most steps share scratch_, so what it holds must reach out_ before another step
 * clears it. The order of calls is WriteHeader, the objects, then Finish once, which flushes the
 * queue before it sorts and writes the entries.
 */
#include "engine/pdfcore/write/pdf_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/write/deflate.h"

namespace brisven::pdfcore::write {
namespace {

// Objects per object stream. Larger streams compress a little better but
// make a reader decode more to reach one object; a hundred is the usual
// trade.
constexpr size_t kObjectsPerStream = 100;

// A classic table entry holds a ten-digit offset and a five-digit generation.
constexpr uint64_t kMaxTableOffset = 9'999'999'999ULL;
// Also the generation listed for object 0, the head of the free list, in both cross-reference
// forms.
constexpr uint32_t kMaxGeneration = 65535;
// Unused object numbers a classic table lists as free entries before it
// switches to subsections of the written objects only (20 bytes each).
constexpr uint64_t kMaxTableGaps = 1'000'000;

// The largest uint64_t has 20 digits, so the buffer suffices and ec needs no check.
void AppendNumber(std::string& out, uint64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void AppendObjectStart(std::string& out, Ref ref) {
  AppendNumber(out, ref.num);
  out += ' ';
  AppendNumber(out, ref.gen);
  out += " obj\n";
}

// The fewest whole bytes that hold v, and at least one: 0 and 255 give 1, 256 gives 2.
int BytesFor(uint64_t v) {
  int n = 1;
  while (v > 0xFF) {
    v >>= 8;
    ++n;
  }
  return n;
}

// Most significant byte first: 0x1234 at width 3 gives 00 12 34. Higher bytes are dropped without
// notice, so the width must come from BytesFor of a value at least as large.
void AppendBigEndian(std::string& out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A classic table's entry, exactly 20 bytes: "oooooooooo ggggg n\r\n" with
// the offset (or next free number) in ten digits and the generation in
// five, both zero-padded. The callers keep both within their widths.
void AppendTableEntry(std::string& out, uint64_t field, uint32_t gen, char kind) {
  char line[20];
  // Filling from the right yields the leading zeros: 6 becomes 0000000006.
  for (int i = 9; i >= 0; --i, field /= 10) line[i] = static_cast<char>('0' + field % 10);
  line[10] = ' ';
  for (int i = 15; i >= 11; --i, gen /= 10) line[i] = static_cast<char>('0' + gen % 10);
  line[16] = ' ';
  line[17] = kind;
  line[18] = '\r';
  line[19] = '\n';
  out.append(line, sizeof line);
}

std::string ObjectName(uint32_t num) { return "object " + std::to_string(num); }

}  // namespace

// The options are copied, so next_number advances in the writer's own copy; out is only referenced
// and must outlive the writer.
PdfWriter::PdfWriter(base::FileReplacement& out, const PdfWriterOptions& options)
    : out_(out), options_(options) {}

void PdfWriter::WriteHeader(bool pdf2) {
  out_.Write(pdf2 ? "%PDF-2.0\n" : "%PDF-1.7\n");
  out_.Write("%\xE2\xE3\xCF\xD3\n");
}

base::Status PdfWriter::Add(Ref ref, const Object& value) {
  // Object 0 heads the free list, and the cross-reference code writes its entry itself.
  if (ref.num == 0) return base::Fail("object number 0 cannot be written");
  const bool encrypting = options_.encryptor != nullptr;
  // A type 2 entry has no room for a generation, hence gen 0 only. Packed values keep their
  // strings in the clear, because the object stream around them passes through encryption as a
  // whole; what must stay readable in an encrypted file therefore has to be a plain object.
  const bool packable = options_.object_streams && !value.is_stream_kind() && ref.gen == 0 &&
                        !(encrypting && (ref == options_.clear_object ||
                                         options_.encryptor->HoldsClearSignature(ref)));
  if (!packable) return WritePlain(ref, value);
  StartPacked(ref);
  syntax::Serialize(value, packed_body_);
  return EndPacked();
}

base::Status PdfWriter::AddText(Ref ref, std::string_view text) {
  if (ref.num == 0) return base::Fail("object number 0 cannot be written");
  if (options_.encryptor != nullptr) {
    // The text itself does not pass through EncryptStrings, so the reference is put to the
    // encryptor's check here.
    if (auto st = ObjectEncryptor::CheckObject(ref); !st) {
      return base::Wrapf(ObjectName(ref.num), st.error());
    }
  }
  if (options_.object_streams && ref.gen == 0) {
    StartPacked(ref);
    packed_body_ += text;
    return EndPacked();
  }
  // Taken before anything is written, so the offset is that of the object's number.
  entries_.push_back({ref.num, 1, out_.offset(), ref.gen});
  scratch_.clear();
  AppendObjectStart(scratch_, ref);
  const size_t start = scratch_.size();
  scratch_ += text;
  EndPlainValue(ref, start);
  return {};
}

// Adds a number and offset pair to the header, the offset counted from the start of the body:
// after object 3 with 19 bytes of text and its newline, object 5 gives "3 0 5 20 ". The value's
// text must be appended to packed_body_ before the next call.
void PdfWriter::StartPacked(Ref ref) {
  packed_nums_.push_back(ref.num);
  AppendNumber(packed_header_, ref.num);
  packed_header_ += ' ';
  AppendNumber(packed_header_, packed_body_.size());
  packed_header_ += ' ';
}

base::Status PdfWriter::EndPacked() {
  // The newline keeps neighbours apart; without it the values 12 and 34 would read as 1234.
  packed_body_ += '\n';
  if (packed_nums_.size() >= kObjectsPerStream) return FlushObjectStream();
  return {};
}

void PdfWriter::EndPlainValue(Ref ref, size_t start) {
  const size_t length = scratch_.size() - start;
  // Nothing of scratch_ has been written yet, so out_.offset() is where the object starts: at
  // 1000, with the 9 bytes of "12 0 obj\n" ahead, the text lies at 1009. A text too long for the
  // 32-bit length is written but not recorded.
  if (options_.record_texts && length <= UINT32_MAX) {
    texts_.push_back({ref.num, static_cast<uint32_t>(length), out_.offset() + start});
  }
  scratch_ += "\nendobj\n";
  out_.Write(scratch_);
}

base::Status PdfWriter::WritePlain(Ref ref, const Object& value) {
  entries_.push_back({ref.num, 1, out_.offset(), ref.gen});
  // The default clear_object is 0 0, a number Add refuses, so leaving it unset exempts no added
  // object.
  const ObjectEncryptor* enc = ref == options_.clear_object ? nullptr : options_.encryptor;
  if (enc == nullptr) {
    scratch_.clear();
    AppendObjectStart(scratch_, ref);
    if (value.is_stream_kind()) {
      // The object's start has to go out now, since WriteStreamDict clears scratch_.
      out_.Write(scratch_);
      WriteStreamBody(value.AsStream()->dict, value.AsStream()->data);
    } else {
      const size_t start = scratch_.size();
      syntax::Serialize(value, scratch_);
      EndPlainValue(ref, start);
    }
    return {};
  }

  auto encrypted = enc->EncryptStrings(ref, value);
  if (!encrypted) return base::Wrapf(ObjectName(ref.num), std::move(encrypted.error()));
  // An empty result means there is no changed copy, and the original is written.
  const Object& written = *encrypted ? **encrypted : value;
  scratch_.clear();
  AppendObjectStart(scratch_, ref);
  if (!value.is_stream_kind()) {
    syntax::Serialize(written, scratch_);
    scratch_ += "\nendobj\n";
    out_.Write(scratch_);
    return {};
  }
  out_.Write(scratch_);
  const Dict& dict = written.AsStream()->dict;
  // Only the dictionary comes from the encryptor's copy; the data is the original's and is
  // encrypted below, while it is being written.
  const SharedBytes& data = value.AsStream()->data;
  if (!enc->EncryptsStreamData(value.AsStream()->dict)) {
    WriteStreamBody(dict, data);
  } else {
    auto cipher = enc->StartStreamData(ref);
    if (!cipher) return base::Wrapf(ObjectName(ref.num), std::move(cipher.error()));
    if (auto st = WriteEncryptedStreamBody(dict, data.view(), *cipher); !st) {
      return base::Wrapf(ObjectName(ref.num), st.error());
    }
  }
  return {};
}

// Sets /Length to the bytes about to be stored, on a copy because dict belongs to the caller. On
// return the next byte of out_ is the first byte of the data.
void PdfWriter::WriteStreamDict(const Dict& dict, uint64_t length) {
  scratch_.clear();
  const auto direct = static_cast<int64_t>(length);
  // A document read back from a rewrite already holds the direct length.
  if (dict.Get("Length").AsInteger() == direct) {
    syntax::SerializeDict(dict, scratch_);
  } else {
    Dict with_length = dict;
    with_length.Set("Length", Object::Integer(direct));
    syntax::SerializeDict(with_length, scratch_);
  }
  scratch_ += "stream\n";
  out_.Write(scratch_);
}

void PdfWriter::WriteStreamBody(const Dict& dict, const SharedBytes& shared) {
  std::string_view data = shared.view();
  WriteStreamDict(dict, data.size());
  if (options_.deferred != nullptr && data.size() >= kMinDeferredBytes && KnowsFile()) {
    // Recorded before LeaveHole, so that the piece carries the offset at which its bytes belong.
    options_.deferred->pieces.push_back({out_.offset(), shared});
    out_.LeaveHole(data.size());
    out_.Write("\nendstream\nendobj\n");
    return;
  }
  // In pieces, so that the pages of a large stream can go as soon as they
  // are written.
  constexpr size_t kPiece = size_t{1} << 20;
  do {
    const std::string_view piece = data.substr(0, kPiece);
    data.remove_prefix(piece.size());
    out_.Write(piece);
    // Told only after Write has taken the piece, since its pages may be dropped from here on.
    if (options_.resident_pages) options_.resident_pages->Consumed(piece);
  } while (!data.empty());
  out_.Write("\nendstream\nendobj\n");
}

// A non-empty list doubles as the sign that device and inode are already set, so it must start
// empty for a new output file. If Identity fails, the caller writes the data in full, and the next
// large stream asks again.
bool PdfWriter::KnowsFile() {
  DeferredData& deferred = *options_.deferred;
  if (!deferred.pieces.empty()) return true;
  auto id = out_.Identity();
  if (!id) return false;
  deferred.device = id->first;
  deferred.inode = id->second;
  return true;
}

// The cipher text goes into the output buffer piece by piece as it is made:
// a large stream never exists encrypted in memory as a whole.
base::Status PdfWriter::WriteEncryptedStreamBody(const Dict& dict, std::string_view data,
                                                 DataEncryption& cipher) {
  // /Length stands ahead of the data, so the size is computed before any cipher text exists and
  // compared with the real count at the end.
  const uint64_t length = cipher.EncryptedSize(data.size());
  WriteStreamDict(dict, length);
  uint64_t written = 0;
  // Despite its name this tests true while all is well; put replaces it with an error, which ends
  // the loop below.
  base::Status failed;
  auto put = [&](std::string_view piece, bool last) {
    out_.WriteInPlace(piece.size() + DataEncryption::kSlack, [&](char* p) -> size_t {
      auto n = cipher.Update(piece, p);
      if (n && last) {
        auto end = cipher.Finish(p + *n);
        if (!end)
          n = base::Fail(end.error());
        else
          *n += *end;
      }
      if (!n) {
        failed = base::Fail(n.error());
        // A piece that failed adds nothing to the output.
        return 0;
      }
      written += *n;
      return *n;
    });
  };
  constexpr size_t kPiece = size_t{128} << 10;
  // Runs once even for empty data, because the last put also calls Finish, which may still produce
  // bytes.
  do {
    const std::string_view piece = data.substr(0, kPiece);
    data.remove_prefix(piece.size());
    put(piece, data.empty());
    if (options_.resident_pages) options_.resident_pages->Consumed(piece);
  } while (failed && !data.empty());
  if (!failed) return failed;
  if (written != length) {
    return base::Fail("encrypted data took " + std::to_string(written) + " bytes, not the " +
                      std::to_string(length) + " its /Length gives");
  }
  out_.Write("\nendstream\nendobj\n");
  return {};
}

base::Status PdfWriter::FlushObjectStream() {
  // With nothing queued, no object number is used up and no empty stream is written.
  if (packed_nums_.empty()) return {};
  const Ref ref{options_.next_number++, 0};
  // /First: the length of the pairs, measured before the body is appended, and the point their
  // offsets count from.
  const size_t first = packed_header_.size();
  packed_header_ += packed_body_;
  auto compressed = Deflate(packed_header_);
  if (!compressed) return base::Wrapf("object stream", std::move(compressed.error()));

  Dict dict;
  dict.Set("Type", Object::Name("ObjStm"));
  dict.Set("N", Object::Integer(static_cast<int64_t>(packed_nums_.size())));
  dict.Set("First", Object::Integer(static_cast<int64_t>(first)));
  dict.Set("Filter", Object::Name("FlateDecode"));
  if (auto st = WritePlain(
          ref, Object::Stream(std::move(dict), SharedBytes::Own(std::move(*compressed))));
      !st) {
    return st;
  }
  // Field takes the stream's number and extra the position in it: the third object in stream 120
  // gets 120 and 2.
  for (uint32_t i = 0; i < packed_nums_.size(); ++i) {
    entries_.push_back({packed_nums_[i], 2, ref.num, i});
  }
  // The three buffers describe one stream and are cleared together; offsets in the next header
  // start from 0 again.
  packed_nums_.clear();
  packed_header_.clear();
  packed_body_.clear();
  return {};
}

// Scans all entries, since they are unsorted until Finish; with none the result is 1, for object
// 0.
uint32_t PdfWriter::SizeEntry() const {
  uint32_t max = 0;
  for (const Entry& e : entries_) max = std::max(max, e.num);
  return max + 1;
}

base::Status PdfWriter::Finish(Dict trailer) {
  // Flushing writes an object and adds entries, so it has to come before the cross-reference
  // section is built.
  if (auto st = FlushObjectStream(); !st) return st;
  if (options_.object_streams) return WriteXrefStream(std::move(trailer));
  return WriteTable(std::move(trailer));
}

base::Status PdfWriter::WriteTable(Dict trailer) {
  // Sorting puts duplicates side by side and lets the loops below walk the numbers in order.
  // Nothing is packed in this form, so field is an offset and extra a generation.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.num < b.num; });
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (i > 0 && entries_[i - 1].num == e.num) {
      return base::Fail(ObjectName(e.num) + " written twice");
    }
    if (e.field > kMaxTableOffset) {
      return base::Fail("file too large for a cross-reference table");
    }
    if (e.extra > kMaxGeneration) {
      return base::Fail(ObjectName(e.num) + " has generation " + std::to_string(e.extra) +
                        ", too large for a cross-reference table");
    }
  }
  // startxref must point at the word xref, so nothing may be written between here and the table.
  const uint64_t xref_offset = out_.offset();
  std::string& s = scratch_;
  s.clear();
  s += "xref\n";
  // Size less the entries gives the unlisted numbers, object 0 included: objects 1 to 5 and 7 give
  // 8 - 6 = 2.
  const uint64_t size = static_cast<uint64_t>(SizeEntry());
  if (size - entries_.size() <= kMaxTableGaps) {
    // One subsection from object 0, numbers not written listed as free and
    // chained from object 0: some readers take a table with gaps between
    // subsections as damaged and fall back to repairing the file.
    AppendNumber(s, 0);
    s += ' ';
    AppendNumber(s, size);
    s += '\n';
    size_t i = 0;
    // The lowest unwritten number above `after`, or 0 to end the chain: with 1 to 5 and 7 written,
    // 0 leads to 6 and 6 to 0. The search starts at entry i, as earlier ones are already listed,
    // and leaves i unchanged.
    auto next_free = [&](uint64_t after) -> uint64_t {
      for (uint64_t n = after + 1, k = i; n < size; ++n) {
        while (k < entries_.size() && entries_[k].num < n) ++k;
        if (k >= entries_.size() || entries_[k].num != n) return n;
      }
      return 0;
    };
    uint64_t free_head = next_free(0);
    AppendTableEntry(s, free_head, kMaxGeneration, 'f');
    for (uint64_t n = 1; n < size; ++n) {
      if (i < entries_.size() && entries_[i].num == n) {
        AppendTableEntry(s, entries_[i].field, entries_[i].extra, 'n');
        ++i;
      } else {
        free_head = next_free(n);
        AppendTableEntry(s, free_head, 0, 'f');
      }
      // Handed over about a mebibyte at a time, so a long table is not held in memory whole.
      if (s.size() > (size_t{1} << 20)) {
        out_.Write(s);
        s.clear();
      }
    }
  } else {
    // Too sparse to list every number: subsections of the written objects;
    // numbers in no subsection are free.
    size_t i = 0;
    // The first run starts at object 0 even if 1 is unused or there are no entries. Objects 1, 2
    // and 9,000,000 give the subsections "0 3" and "9000000 1".
    bool first_run = true;
    while (i < entries_.size() || first_run) {
      const uint32_t start = first_run ? 0 : entries_[i].num;
      size_t j = i;
      uint32_t next = first_run ? 1 : start;
      // The run is measured before it is listed, because its count precedes its entries.
      while (j < entries_.size() && entries_[j].num == next) {
        ++j;
        ++next;
      }
      AppendNumber(s, start);
      s += ' ';
      AppendNumber(s, next - start);
      s += '\n';
      if (first_run) s += "0000000000 65535 f\r\n";
      for (; i < j; ++i) {
        AppendTableEntry(s, entries_[i].field, entries_[i].extra, 'n');
      }
      first_run = false;
      if (s.size() > (size_t{1} << 20)) {
        out_.Write(s);
        s.clear();
      }
    }
  }
  trailer.Set("Size", Object::Integer(SizeEntry()));
  s += "trailer\n";
  syntax::Serialize(Object::MakeDict(std::move(trailer)), s);
  s += "\nstartxref\n";
  AppendNumber(s, xref_offset);
  s += "\n%%EOF\n";
  out_.Write(s);
  return {};
}

base::Status PdfWriter::WriteXrefStream(Dict trailer) {
  const Ref ref{options_.next_number++, 0};
  const uint64_t xref_offset = out_.offset();
  // The cross-reference stream lists itself too, so its entry is added before the sort and before
  // its first byte is written.
  entries_.push_back({ref.num, 1, xref_offset, 0});
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.num < b.num; });
  uint64_t max_field = 0;
  uint32_t max_extra = kMaxGeneration;  // object 0's generation
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0 && entries_[i - 1].num == entries_[i].num) {
      return base::Fail(ObjectName(entries_[i].num) + " written twice");
    }
    max_field = std::max(max_field, entries_[i].field);
    max_extra = std::max(max_extra, entries_[i].extra);
  }
  // Widths fit the largest values: a greatest field of 1,000,000 (0x0F4240) takes 3 bytes, and w2
  // is at least 2 because of object 0's generation.
  const int w1 = BytesFor(max_field), w2 = BytesFor(max_extra);

  std::string rows;
  rows.reserve((entries_.size() + 1) * static_cast<size_t>(1 + w1 + w2));
  Array index;
  size_t i = 0;
  bool first_run = true;
  // A run of consecutive numbers becomes one pair in /Index: objects 1 to 5, 7 and 8 give 0 6 7 2,
  // with object 0 counted in the first run.
  while (i < entries_.size() || first_run) {
    const uint32_t start = first_run ? 0 : entries_[i].num;
    uint32_t next = start;
    if (first_run) {
      rows.push_back(0);
      AppendBigEndian(rows, 0, w1);
      AppendBigEndian(rows, kMaxGeneration, w2);
      next = 1;
    }
    for (; i < entries_.size() && entries_[i].num == next; ++i, ++next) {
      rows.push_back(static_cast<char>(entries_[i].type));
      AppendBigEndian(rows, entries_[i].field, w1);
      AppendBigEndian(rows, entries_[i].extra, w2);
    }
    index.push_back(Object::Integer(start));
    index.push_back(Object::Integer(next - start));
    first_run = false;
  }
  auto compressed = Deflate(rows);
  if (!compressed) return base::Wrapf("cross-reference stream", std::move(compressed.error()));

  trailer.Set("Type", Object::Name("XRef"));
  trailer.Set("Size", Object::Integer(SizeEntry()));
  trailer.Set("Index", Object::MakeArray(std::move(index)));
  trailer.Set("W",
              Object::MakeArray({Object::Integer(1), Object::Integer(w1), Object::Integer(w2)}));
  trailer.Set("Filter", Object::Name("FlateDecode"));
  trailer.Set("Length", Object::Integer(static_cast<int64_t>(compressed->size())));
  std::string& s = scratch_;
  s.clear();
  // Not sent through WritePlain, which would encrypt it and enter it a second time; a reader needs
  // this stream before it can find the encryption dictionary.
  AppendObjectStart(s, ref);
  syntax::Serialize(Object::MakeDict(std::move(trailer)), s);
  s += "stream\n";
  out_.Write(s);
  out_.Write(*compressed);
  s.clear();
  s += "\nendstream\nendobj\nstartxref\n";
  AppendNumber(s, xref_offset);
  s += "\n%%EOF\n";
  out_.Write(s);
  return {};
}

}  // namespace brisven::pdfcore::write
