// The toolkit's write settings. The defaults are what every operation uses
// unless it says otherwise.
#pragma once

namespace brisven::pdfcore {

struct WriteConfig {
  // Pack eligible objects into object streams and write the cross-reference
  // section as a cross-reference stream. Off: classic table, no object streams.
  bool object_streams = true;
  // Merge byte-identical embedded font files and image XObjects; drop the
  // catalog's /PieceInfo.
  bool optimize = true;
};

inline WriteConfig DefaultWriteConfig() { return WriteConfig{}; }

}  // namespace brisven::pdfcore
