// Cross-reference data: where each object lives. Read from the file's own
// sections (classic tables, cross-reference streams, hybrid files, /Prev
// chains, newest section first) or rebuilt by scanning the file when those
// are missing or wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/resident_pages.h"
#include "engine/pdfcore/file/decode_budget.h"
#include "engine/pdfcore/object.h"

namespace brisven::pdfcore {

enum class EntryType : uint8_t { Free, InUse, Compressed };

struct XrefEntry {
  uint32_t num = 0;
  uint32_t gen = 0;
  uint32_t index = 0;  // Compressed: position in the container
  EntryType type = EntryType::Free;
  uint64_t offset = 0;  // InUse: byte offset of "num gen obj"; Compressed: the container's number
};

struct XrefData {
  std::vector<XrefEntry> entries;  // ascending object numbers, one per number, object 0 free
  Dict trailer;                    // /Size /Root /Info /ID /Encrypt, newest first
  std::vector<uint64_t> xref_stream_offsets;  // where cross-reference streams were read, sorted
  // Found by the rebuild scan: offsets of streams whose /Type is /ObjStm,
  // in file order. Their objects are added once streams can be decrypted.
  std::vector<uint64_t> object_stream_offsets;
  bool rebuilt = false;
};

// Follows startxref and the /Prev chain. Fails when the chain cannot be
// read: no startxref, a section that is not there or is malformed, a loop,
// more sections than the limit.
base::Result<XrefData> ReadXrefChain(std::string_view data, const std::shared_ptr<const void>& keep,
                                     DecodeBudget& budget);

// Rebuilds the cross-reference data by scanning the file for "num gen obj"
// and for trailers (classic ones and cross-reference stream dictionaries).
// The last definition of an object number in the file wins. Linear in the
// file size whatever the file holds.
// `pages`, when given, hears of every object read. Fails only when a signal
// arrives during the scan (the interruption).
base::Result<XrefData> ScanForObjects(std::string_view data, base::ResidentPages* pages = nullptr);

// Whether the chain's offsets hold: every in-use entry points at its own
// "num gen obj", every compressed entry names an in-use container.
bool OffsetsHold(std::string_view data, const XrefData& xref);

}  // namespace brisven::pdfcore
