/*
 * Assembles PDF files as one growing byte string, where an object's offset is the string's length
 * at the moment it is appended. The table writers turn the remembered offsets into cross-reference
 * entries and then note which offsets are listed and where the table began, which a later update
 * section needs. Objects must therefore be appended before the table that is to list them. The
 * free functions make stream bodies and rows to feed in, or whole files in one call.
 */
#include "engine/pdfcore/testing/pdf_builder.h"

#include <zlib.h>

#include <cstdio>

namespace brisven::pdfcore::testing {

std::string Deflate(std::string_view data) {
  // compressBound gives the worst-case size, so the buffer is large enough before compress sets
  // size to the bytes really used.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           data.size());
  out.resize(size);
  return out;
}

std::string StreamBody(std::string_view entries, std::string_view data) {
  return "<< " + std::string(entries) + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + std::string(data) + "\nendstream";
}

std::string ObjectStreamBody(const std::vector<std::pair<uint32_t, std::string>>& objects,
                             std::string_view entries, bool deflate) {
  std::string header, body;
  for (const auto& [num, text] : objects) {
    // The offset is taken before the text is added and counts from /First. Objects 5 and 6 with
    // texts "12" and "<<>>" give the header "5 0 6 2 " and /First 8.
    header += std::to_string(num) + " " + std::to_string(body.size()) + " ";
    body += text;
  }
  std::string dict = "/Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
                     std::to_string(header.size());
  if (!entries.empty()) dict += " " + std::string(entries);
  if (!deflate) return StreamBody(dict, header + body);
  return StreamBody(dict + " /Filter /FlateDecode", Deflate(header + body));
}

std::string XrefRow(int type, uint64_t field2, uint32_t field3) {
  std::string row(1, static_cast<char>(type));
  // Fields go high byte first: type 1, offset 258, generation 0 gives 01 00 00 01 02 00 00.
  for (int i = 3; i >= 0; --i) row.push_back(static_cast<char>((field2 >> (8 * i)) & 0xFF));
  row.push_back(static_cast<char>((field3 >> 8) & 0xFF));
  row.push_back(static_cast<char>(field3 & 0xFF));
  return row;
}

PdfBuilder::PdfBuilder(std::string_view header, bool binary_comment)
    : bytes_(std::string(header) + "\n" + (binary_comment ? "%\xE2\xE3\xCF\xD3\n" : "")) {}

PdfBuilder& PdfBuilder::Obj(uint32_t num, std::string_view body, uint32_t gen) {
  // Must come before the append, so that the offset is that of the object number. Appending a
  // number again replaces its entry, and tables then point at the newer body.
  offsets_[num] = {bytes_.size(), gen};
  bytes_ +=
      std::to_string(num) + " " + std::to_string(gen) + " obj\n" + std::string(body) + "\nendobj\n";
  return *this;
}

PdfBuilder& PdfBuilder::Raw(std::string_view text) {
  bytes_ += text;
  return *this;
}

const std::string& PdfBuilder::CompleteXref(std::string_view trailer_extra, TableEol eol) {
  const size_t at = bytes_.size();
  // The map is ordered, so its last key is the highest number; with no objects the table holds
  // just entry 0.
  const uint32_t size = offsets_.empty() ? 1 : offsets_.rbegin()->first + 1;
  const char* end = eol == TableEol::kCrLf ? "\r\n" : " \n";
  std::string s = "xref\n0 " + std::to_string(size) + "\n";
  for (uint32_t num = 0; num < size; ++num) {
    char line[32];
    if (auto it = offsets_.find(num); it != offsets_.end()) {
      std::snprintf(line, sizeof line, "%010zu %05u n%s", it->second.first, it->second.second, end);
    } else {
      std::snprintf(line, sizeof line, "%010d %05d f%s", 0, num == 0 ? 65535 : 1, end);
    }
    // 10 digits, space, 5 digits, space, letter and two end bytes make the 20 bytes that readers
    // count on to index a table.
    s.append(line, 20);
  }
  s += "trailer\n<< /Size " + std::to_string(size) + " " + std::string(trailer_extra) +
       " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  // Lets a following ClassicXref list just what is appended or replaced from here on.
  for (const auto& [num, entry] : offsets_) written_[num] = entry.first;
  last_xref_ = at;
  bytes_ += s;
  return bytes_;
}

const std::string& PdfBuilder::ClassicXref(std::string_view trailer_entries, bool with_prev) {
  const size_t at = bytes_.size();
  std::string s = "xref\n";
  if (written_.empty()) s += "0 1\n0000000000 65535 f \n";
  for (const auto& [num, entry] : offsets_) {
    // An unchanged offset means the object is already listed; a replaced object has a new offset
    // and is listed again.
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

const std::string& PdfBuilder::StartXref(size_t at) {
  bytes_ += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
  // Makes a later ClassicXref point its /Prev at this table.
  last_xref_ = at;
  return bytes_;
}

std::string BuildPdf(const std::vector<std::string>& bodies, std::string_view trailer_extra,
                     std::string_view version) {
  PdfBuilder b("%PDF-" + std::string(version));
  for (size_t i = 0; i < bodies.size(); ++i) b.Obj(static_cast<uint32_t>(i + 1), bodies[i]);
  return b.CompleteXref(trailer_extra);
}

std::string BuildNumberedPdf(const std::vector<std::pair<uint32_t, std::string>>& objects,
                             std::string_view trailer_extra, std::string_view version) {
  PdfBuilder b("%PDF-" + std::string(version));
  for (const auto& [num, body] : objects) b.Obj(num, body);
  return b.CompleteXref(trailer_extra);
}

// The bodies refer to each other by fixed numbers, so they must stay in this order and be numbered
// from 1, as BuildPdf does. The text goes between parentheses unescaped.
std::vector<std::string> OnePage(std::string_view text, std::string_view catalog_extra) {
  return {
      "<< /Type /Catalog /Pages 2 0 R " + std::string(catalog_extra) + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      StreamBody("", "BT /F1 12 Tf 20 150 Td (" + std::string(text) + ") Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
}

}  // namespace brisven::pdfcore::testing
