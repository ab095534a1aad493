// The working file's document as the stages hand it on. A stage that has
// just rewritten the working file plainly (no object streams, no
// encryption) keeps the document it wrote, settled into exactly the model
// that reading the file back gives, and the next stage takes it from
// memory instead of reading and validating the file again; the input
// checks' document starts the chain, and the encryption ends it. After the
// visible label's object-stream write the document is kept for a rewrite
// only. The file on disk is written all the same: the plain output, the
// file hashes and every stage after a failure or a rewrite that cannot be
// handed on read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"

namespace brisven::pdf {

class WorkingDocument {
 public:
  // `hold` off: every stage reads the file, as a run once did; for the
  // tests that hold the two ways to the same results.
  explicit WorkingDocument(std::string path, const base::Clock& clock = base::SystemClock(),
                           base::RandomSource& random = base::SystemRandom(), bool hold = true)
      : path_(std::move(path)), clock_(clock), random_(random), hold_(hold) {}

  const std::string& path() const { return path_; }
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

 private:
  std::string path_;
  const base::Clock& clock_;
  base::RandomSource& random_;
  bool hold_;
  std::unique_ptr<pdfcore::Document> held_;
  bool rewrite_only_ = false;
};

}  // namespace brisven::pdf
