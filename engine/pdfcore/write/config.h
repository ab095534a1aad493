// The toolkit's write settings. The defaults are what every operation uses
// unless it says otherwise.
#pragma once

namespace brisven::pdfcore {

struct DeferredData;

struct WriteConfig {
  // Pack eligible objects into object streams and write the cross-reference
  // section as a cross-reference stream. Off: classic table, no object streams.
  bool object_streams = true;
  // Merge byte-identical embedded font files and image XObjects; drop the
  // catalog's /PieceInfo.
  bool optimize = true;
  // Set: unencrypted stream data of at least kMinDeferredBytes is not
  // written but left as a hole and listed here (deferred_data.h). Only for a
  // file that nothing reads before its holes are filled; the write's digest
  // and settled texts never need the data.
  DeferredData* deferred = nullptr;
};

inline WriteConfig DefaultWriteConfig() { return WriteConfig{}; }

}  // namespace brisven::pdfcore
