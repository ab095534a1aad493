// Building small PDF files in tests: objects appended with their offsets
// remembered, then a classic table (one from object 0 to the highest
// number, or one section per update) or a cross-reference stream of rows
// the test writes itself. The bytes are the test's to choose: nothing is
// checked, so a broken table is built by writing it with Raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisven::pdfcore::testing {

// zlib's compress2 at the default level.
std::string Deflate(std::string_view data);

// A stream object's body: "<< entries /Length n >>", then the data.
std::string StreamBody(std::string_view entries, std::string_view data);

// An object stream's body of `objects` (number, text), the texts
// concatenated as given: /Type /ObjStm /N /First, then `entries`, then with
// `deflate` /Filter /FlateDecode and the data compressed.
std::string ObjectStreamBody(const std::vector<std::pair<uint32_t, std::string>>& objects,
                             std::string_view entries = "", bool deflate = false);

// One cross-reference stream row with /W [1 4 2].
std::string XrefRow(int type, uint64_t field2, uint32_t field3);

// How a classic table ends its 20-byte lines.
enum class TableEol { kCrLf, kSpaceLf };

class PdfBuilder {
 public:
  // `header` is the first line; `binary_comment` adds the second line of
  // four high bytes that marks a binary file.
  explicit PdfBuilder(std::string_view header = "%PDF-1.7", bool binary_comment = true);

  // Appends "num gen obj\n<body>\nendobj\n".
  PdfBuilder& Obj(uint32_t num, std::string_view body, uint32_t gen = 0);
  PdfBuilder& Raw(std::string_view text);

  size_t Offset(uint32_t num) const { return offsets_.at(num).first; }
  size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }
  // Where the last table written starts.
  size_t last_xref() const { return *last_xref_; }

  // One table of every object from 0 to the highest number, numbers never
  // appended as free entries; the trailer "<< /Size n trailer_extra >>",
  // startxref, %%EOF. Returns the whole file.
  const std::string& CompleteXref(std::string_view trailer_extra, TableEol eol = TableEol::kCrLf);

  // A table of the objects appended since the last one (all of them and the
  // free head for the first), a subsection per object, the trailer with
  // `trailer_entries` and, for an update, /Prev; startxref, %%EOF. Returns
  // the whole file.
  const std::string& ClassicXref(std::string_view trailer_entries, bool with_prev = true);

  // Ends a file whose last table (a cross-reference stream, say) starts at
  // `at`: "startxref\n<at>\n%%EOF\n". Returns the whole file.
  const std::string& StartXref(size_t at);

 private:
  std::string bytes_;
  std::map<uint32_t, std::pair<size_t, uint32_t>> offsets_;  // offset, generation
  std::map<uint32_t, size_t> written_;                       // offsets already in a table
  std::optional<size_t> last_xref_;
};

// A file of `bodies` as objects 1 to n, generation 0, in one classic table
// (CompleteXref), under "%PDF-<version>" and the binary comment.
std::string BuildPdf(const std::vector<std::string>& bodies, std::string_view trailer_extra,
                     std::string_view version = "1.4");

// The same with the object numbers given: numbers left out are free.
std::string BuildNumberedPdf(const std::vector<std::pair<uint32_t, std::string>>& objects,
                             std::string_view trailer_extra, std::string_view version = "1.7");

// The usual one-page skeleton: 1 catalog, 2 pages, 3 page, 4 content
// drawing `text`, 5 font. `catalog_extra` goes into the catalog.
std::vector<std::string> OnePage(std::string_view text, std::string_view catalog_extra = "");

}  // namespace brisven::pdfcore::testing
