// Writing a whole document anew: what every rewrite of the toolkit does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/base/file_replacement.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/security/standard_security.h"
#include "engine/pdfcore/write/config.h"

namespace brisven::pdfcore {

// Makes the handler that encrypts a plain document, given the bytes of the
// first element of the file identifier being written (key derivation of
// the older revisions depends on it).
using SecurityFactory = std::function<base::Result<SecurityHandler>(std::string_view first_id)>;

// What a write put in the file.
struct WrittenDocument {
  // The objects written, in ascending number order.
  std::vector<Ref> objects;
  // The table's /Size: one above the highest object number (the
  // cross-reference stream's when there is one).
  uint32_t table_size = 0;
  // The highest number the objects written (or the trailer's roots) refer
  // to.
  uint32_t highest_referenced = 0;
  // Written as PDF 2.0.
  bool pdf2 = false;
  // The duplicate merge ran until it found nothing more among the objects.
  bool merged = false;
  // A plain write's file, mapped, and where the text of each value it wrote
  // as an object lies in it; for settling (a later rewrite copies those
  // texts). Empty after any other write.
  std::shared_ptr<const base::MappedFile> file;
  std::vector<Document::WrittenText> texts;
};

struct DocumentWriteOptions {
  WriteConfig config;
  // Size in bytes of the file the document was read from; it enters the
  // new file identifier (see InputSizeOf).
  uint64_t input_size = 0;
  // Entries set in the information dictionary, replacing entries of the
  // same key. A PDF 2.0 document that has no information dictionary gets
  // one holding only these (and none when there are none).
  Dict info_entries;
  // Set: the document, which must not be encrypted already, is written
  // encrypted with the handler this returns, under a new encryption
  // dictionary. Unset: a document that was read decrypted is written
  // encrypted again with its own handler and encryption dictionary.
  SecurityFactory new_security;
  // Set: entries computed from the document as it is about to be written,
  // after every change listed below, and added to its information
  // dictionary (when it has one) last of all. For values that describe the
  // written document and so must not depend on the dictionary that holds
  // them.
  std::function<Dict(Document&)> derived_info_entries;
  // Set: receives what was written, for settling the document into the
  // written file's model (SettleAsWritten, SettleForRewrite).
  WrittenDocument* written = nullptr;
};

// The size of the file at `path` as DocumentWriteOptions::input_size takes
// it: 0 when it cannot be read.
uint64_t InputSizeOf(const std::string& path);

// Writes `doc` to `path` through a base::FileReplacement (the new file has
// the permission bits of the file it replaces, else 0666 less the umask),
// renamed into place only on success:
// - header %PDF-2.0 for a PDF 2.0 document, %PDF-1.7 otherwise; the
//   catalog's /Version is dropped;
// - below PDF 2.0 the information dictionary is created when missing (next
//   free object number), its /CreationDate and /ModDate set to the local
//   time of `clock`, its /Producer to the toolkit's name and version;
// - /ID: the first element kept, the second new (both new when there is
//   none);
// - every object reachable from the trailer's /Root, /Info and /Encrypt
//   under its own number and generation, nothing else;
// - with config.optimize, the catalog's /PieceInfo dropped and identical
//   font files and images merged.
// The document is changed in the process (catalog, information dictionary,
// trailer, merged references): write it once.
base::Status WriteDocument(Document& doc, const std::string& path,
                           const DocumentWriteOptions& options,
                           const base::Clock& clock = base::SystemClock(),
                           base::RandomSource& random = base::SystemRandom());

// After WriteDocument (or WriteDocumentInto and its commit) wrote `doc`
// unencrypted with config.object_streams off, as `written` tells: makes
// `doc` the model that reading the written file back gives (see
// Document::SettleAsRewritten), so that a further rewrite can start from it
// instead of from the file, and keeps the written texts for it. False when
// that cannot be vouched for; `doc` is then fit only to be dropped.
bool SettleAsWritten(Document& doc, WrittenDocument& written);

// The same after a write with object streams. Reading that file back would give
// its objects compressed, the object streams and the cross-reference
// stream as objects of their own: the model differs from that in what
// only those show (the object-level hashes see them), but a further
// rewrite gives the same file from either. The table's last entry stands
// in for the cross-reference stream, so new objects take the numbers they
// would take after reading the file.
bool SettleForRewrite(Document& doc, WrittenDocument& written);

// The same, into a replacement the caller made and commits.
base::Status WriteDocumentInto(Document& doc, base::FileReplacement& out,
                               const DocumentWriteOptions& options,
                               const base::Clock& clock = base::SystemClock(),
                               base::RandomSource& random = base::SystemRandom());

}  // namespace brisven::pdfcore
