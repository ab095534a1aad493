// The working file's document as the stages hand it on. A stage that has
// just rewritten the working file plainly (no object streams, no
// encryption) keeps the document it wrote, settled into exactly the model
// that reading the file back gives, and the next stage takes it from
// memory instead of reading and validating the file again; the input
// checks' document starts the chain, and the encryption ends it. After the
// visible label's object-stream write the document is kept for a rewrite
// only. The file on disk is written all the same, for a run's working file
// without its large stream data, which the document in hand holds: the
// holes are filled (Complete) before anything reads the file, as the plain
// output, the file hashes and every stage after a failure or a rewrite that
// cannot be handed on do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/write/config.h"
#include "engine/pdfcore/write/deferred_data.h"

namespace brisven::pdf {

class WorkingDocument {
 public:
  // `hold` off: every stage reads the file, as a run once did; for the
  // tests that hold the two ways to the same results.
  explicit WorkingDocument(std::string path, const base::Clock& clock = base::SystemClock(),
                           base::RandomSource& random = base::SystemRandom(), bool hold = true)
      : path_(std::move(path)), clock_(clock), random_(random), hold_(hold) {}

  // Where a stage writes the working file anew.
  const std::string& path() const { return path_; }
  // The path for reading the file, once it holds every byte (Complete).
  base::Result<std::string> ReadablePath();
  const base::Clock& clock() const { return clock_; }
  base::RandomSource& random() const { return random_; }

  // The document the working file holds: the one in hand, else the file
  // read and validated (with the reader's errors).
  base::Result<std::unique_ptr<pdfcore::Document>> Take();
  // The same for a stage that only rewrites it, which may also start from
  // a document kept for a rewrite.
  base::Result<std::unique_ptr<pdfcore::Document>> TakeForRewrite();
  // The document in hand when it is exactly the working file's, else null;
  // never reads the file.
  std::unique_ptr<pdfcore::Document> TakeHeld();
  // Hands back a document that is exactly what the working file now holds;
  // dropped when holding is off.
  void Keep(std::unique_ptr<pdfcore::Document> doc);
  // Hands back a document from which a rewrite gives exactly what it gives
  // from the working file, though its model is not quite the file's
  // (pdfcore::SettleForRewrite): Take reads the file instead.
  void KeepForRewrite(std::unique_ptr<pdfcore::Document> doc);
  // Forgets the document in hand, for a stage that changes the file by
  // other means or before a point that must not count its memory.
  void Drop() {
    held_.reset();
    rewrite_only_ = false;
  }
  // The working file's size in bytes, as a rewrite's file identifier takes
  // it (0 when it cannot be read).
  uint64_t FileSize() const;

  // For a working file that is removed when the run ends: from now on the
  // stages' rewrites leave its large stream data out (Deferring).
  void DeferStreamData() { defer_ = true; }
  // `config` for a stage's rewrite of the working file: after
  // DeferStreamData its large stream data is left out, for Complete to
  // write in should anything read the file. Call Rewritten once the write
  // has replaced the file.
  pdfcore::WriteConfig Deferring(pdfcore::WriteConfig config);
  void Rewritten();
  // Hands `take` the bytes [0, size) of the working file open as `fd` (the
  // run's locked file), in order, with the stream data its last rewrite
  // left out taken from memory: what the file holds once complete, without
  // writing the data in first.
  base::Status ReadComplete(int fd, uint64_t size,
                            const std::function<base::Status(std::string_view)>& take) const;
  // Writes into the working file the stream data its last rewrites left
  // out (of a rewrite that failed too, should it have replaced the file
  // all the same). The path must still name the file this run locked.
  base::Status Complete();

 private:
  std::string path_;
  const base::Clock& clock_;
  base::RandomSource& random_;
  bool hold_;
  std::unique_ptr<pdfcore::Document> held_;
  bool rewrite_only_ = false;
  bool defer_ = false;
  // What the rewrites since the file was last complete left out, the last
  // one's at the back; each knows the file it belongs in.
  std::vector<pdfcore::DeferredData> deferred_;
};

}  // namespace brisven::pdf
