// Building small PDF files in tests: objects appended with their offsets
// remembered, classic tables and cross-reference streams written from them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisven::pdfcore::testing {

inline std::string Deflate(std::string_view data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           data.size());
  out.resize(size);
  return out;
}

// A stream object's body: the dictionary entries (without << >>), /Length
// added, then the data.
inline std::string StreamBody(std::string_view entries, std::string_view data) {
  return "<<" + std::string(entries) + " /Length " + std::to_string(data.size()) + ">>\nstream\n" +
         std::string(data) + "\nendstream";
}

class PdfBuilder {
 public:
  explicit PdfBuilder(std::string header = "%PDF-1.7") : bytes_(header + "\n%\xe2\xe3\xcf\xd3\n") {}

  // Appends "num gen obj\n<body>\nendobj\n".
  PdfBuilder& Obj(uint32_t num, std::string_view body, uint32_t gen = 0) {
    offsets_[num] = {bytes_.size(), gen};
    bytes_ += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + std::string(body) +
              "\nendobj\n";
    return *this;
  }
  PdfBuilder& Raw(std::string_view text) {
    bytes_ += text;
    return *this;
  }
  size_t Offset(uint32_t num) const { return offsets_.at(num).first; }
  size_t size() const { return bytes_.size(); }

  // A classic table of the objects appended since the last section (all of
  // them for the first), the trailer with `trailer_entries`, startxref.
  std::string ClassicXref(std::string_view trailer_entries, bool with_prev = true) {
    const size_t at = bytes_.size();
    std::string s = "xref\n";
    if (written_.empty()) s += "0 1\n0000000000 65535 f \n";
    for (const auto& [num, entry] : offsets_) {
      if (auto it = written_.find(num); it != written_.end() && it->second == entry.first) continue;
      char line[64];
      std::snprintf(line, sizeof line, "%u 1\n%010zu %05u n \n", num, entry.first, entry.second);
      s += line;
    }
    s += "trailer\n<<" + std::string(trailer_entries);
    if (with_prev && last_xref_) s += " /Prev " + std::to_string(*last_xref_);
    s += ">>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    for (const auto& [num, entry] : offsets_) written_[num] = entry.first;
    last_xref_ = at;
    bytes_ += s;
    return bytes_;
  }

  const std::string& bytes() const { return bytes_; }
  // Where the last ClassicXref section starts.
  size_t last_xref() const { return *last_xref_; }

 private:
  std::string bytes_;
  std::map<uint32_t, std::pair<size_t, uint32_t>> offsets_;
  std::map<uint32_t, size_t> written_;  // offsets already in a section
  std::optional<size_t> last_xref_;
};

// One cross-reference stream row with /W [1 4 2].
inline std::string XrefRow(int type, uint64_t f2, uint32_t f3) {
  std::string row(1, static_cast<char>(type));
  for (int i = 3; i >= 0; --i) row.push_back(static_cast<char>((f2 >> (8 * i)) & 0xFF));
  row.push_back(static_cast<char>((f3 >> 8) & 0xFF));
  row.push_back(static_cast<char>(f3 & 0xFF));
  return row;
}

}  // namespace brisven::pdfcore::testing
