// The file layer of a rewrite: header, indirect objects (plain or packed
// into object streams), the cross-reference section, trailer and end
// marker. It writes what it is given under the numbers it is given and
// knows nothing about what the objects mean.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/file_replacement.h"
#include "engine/base/resident_pages.h"
#include "engine/pdfcore/file/document.h"
#include "engine/pdfcore/object.h"
#include "engine/pdfcore/write/deferred_data.h"
#include "engine/pdfcore/write/object_encryptor.h"

namespace brisven::pdfcore::write {

struct PdfWriterOptions {
  // Pack eligible objects into object streams and end with a
  // cross-reference stream; otherwise a classic table and trailer.
  bool object_streams = false;
  // Encrypts every indirect object except `clear_object` (the encryption
  // dictionary) and the cross-reference stream. Null: nothing is encrypted.
  const ObjectEncryptor* encryptor = nullptr;
  Ref clear_object{0, 0};
  // The lowest object number not used by the document: object streams and
  // the cross-reference stream are numbered from here.
  uint32_t next_number = 1;
  // The input's mapping, told of each piece of stream data once it is
  // written. Null: nothing is dropped.
  base::ResidentPages* resident_pages = nullptr;
  // Records where the text of each value written as a plain object (not a
  // stream, not encrypted) lies in the file: TakeTexts.
  bool record_texts = false;
  // Unencrypted stream data large enough is left out of the file and listed
  // here (WriteConfig::deferred). Null: everything is written.
  DeferredData* deferred = nullptr;
};

class PdfWriter {
 public:
  PdfWriter(base::FileReplacement& out, const PdfWriterOptions& options);

  // "%PDF-2.0" or "%PDF-1.7", then a comment of four bytes above 127 so
  // that transfer programs treat the file as binary.
  void WriteHeader(bool pdf2);

  // Writes `value` as object `ref`, or queues it for an object stream when
  // it may go into one (not a stream, generation 0, not the encryption
  // dictionary, not holding a signature whose /Contents stays clear). A
  // stream gets a direct /Length of its stored bytes.
  base::Status Add(Ref ref, const Object& value);
  // The same for a value (not a stream) given as its written text, which a
  // rewrite of the same value wrote before. When encrypting, only for a
  // value that holds no string (ObjectEncryptor::HoldsString), which
  // encryption writes as it is, and never for the encryption dictionary.
  base::Status AddText(Ref ref, std::string_view text);

  // Ends the file. `trailer` holds the trailer's entries apart from /Size
  // (and, in stream form, the stream's own entries), which are set here.
  base::Status Finish(Dict trailer);

  // The /Size of the table Finish wrote: one above the highest number.
  uint32_t table_size() const { return SizeEntry(); }
  // What record_texts recorded, by ascending number when the objects were
  // added so.
  std::vector<Document::WrittenText> TakeTexts() { return std::move(texts_); }

 private:
  struct Entry {
    uint32_t num;
    uint8_t type;    // 0 free, 1 at an offset, 2 in an object stream
    uint64_t field;  // offset, or the object stream's number
    uint32_t extra;  // generation, or the index in the object stream
  };

  base::Status WritePlain(Ref ref, const Object& value);
  void StartPacked(Ref ref);
  base::Status EndPacked();
  // scratch_ holds the object's start and, from `start`, its value's text.
  void EndPlainValue(Ref ref, size_t start);
  void WriteStreamDict(const Dict& dict, uint64_t length);
  void WriteStreamBody(const Dict& dict, const SharedBytes& data);
  // Whether options_.deferred knows the file its pieces go in (learnt at
  // the first one); nothing is left out of a file it cannot name.
  bool KnowsFile();
  base::Status WriteEncryptedStreamBody(const Dict& dict, std::string_view data,
                                        DataEncryption& cipher);
  base::Status FlushObjectStream();
  base::Status WriteTable(Dict trailer);
  base::Status WriteXrefStream(Dict trailer);
  uint32_t SizeEntry() const;

  base::FileReplacement& out_;
  PdfWriterOptions options_;
  std::vector<Entry> entries_;
  std::string scratch_;
  // The object stream being filled.
  std::vector<uint32_t> packed_nums_;
  std::string packed_header_;
  std::string packed_body_;
  std::vector<Document::WrittenText> texts_;
};

}  // namespace brisven::pdfcore::write
