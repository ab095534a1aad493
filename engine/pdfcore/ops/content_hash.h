// Content hashes of a PDF file: the whole file, every object in a canonical
// text form, and the bytes of every stream. Each is SHA-256 as 64 lower-case
// hexadecimal digits. The object-level hashes are defined over the toolkit
// reader's object model, so they describe the document rather than its
// byte layout: reordering dictionary keys or changing white space between
// tokens leaves them alone, any change of a held value does not. The engine
// chooses among them by its tamper profile; the names are the ones it has
// always called them by.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/error.h"
#include "engine/pdfcore/object.h"

namespace brisven::pdfcore {

class Document;

// Where canonical forms are written: the running digest, or (in tests) a
// string. Write returns the number of bytes taken and, when it took fewer
// than given, why.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual std::pair<size_t, std::optional<base::Error>> Write(std::string_view p) = 0;
};

// Forwards to `w` until a write fails, then remembers that failure and
// refuses every later write, so a deep value stops being walked as soon as
// its digest can no longer be trusted.
class errWriter {
 public:
  explicit errWriter(ByteSink& sink) : w(sink) {}
  std::pair<size_t, std::optional<base::Error>> Write(std::string_view p);

  ByteSink& w;
  std::optional<base::Error> err;
};

// Writes the canonical form of `v` into `sink`; the first write error, if any.
base::Status hashObject(ByteSink& sink, const Object& v);

// Writes the canonical form of `v`. Does nothing once `w` holds an error.
void hashObjectInner(errWriter& w, const Object& v);

// Profile "external": the SHA-256 of the whole file.
base::Result<std::string> HashPDFContent(const std::string& path);

// Profile "objects_only": every in-use object in object-number order, minus
// the document-information dictionary and XMP metadata.
base::Result<std::string> HashPDFObjectsExcludingMetadata(const std::string& path);

// Profile "content_streams": the stored bytes of every stream except XMP
// metadata; the whole file when there is no such stream.
base::Result<std::string> HashPDFContentStreams(const std::string& path);

// The same two over a document already read and validated from `path`
// (which content_streams hashes whole when it finds no stream).
base::Result<std::string> HashDocumentObjectsExcludingMetadata(Document& doc);
base::Result<std::string> HashDocumentContentStreams(Document& doc, const std::string& path);

// The exact digest input of the two object-level profiles for a document
// read and validated by the toolkit, written into any sink (reading parses
// objects on first reach, hence the non-const document).
// writeContentStreams returns how many streams it wrote.
base::Status writeObjectsOnly(Document& doc, ByteSink& sink);
base::Result<size_t> writeContentStreams(Document& doc, ByteSink& sink);

}  // namespace brisven::pdfcore
