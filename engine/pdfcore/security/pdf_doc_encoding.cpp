#include "engine/pdfcore/security/pdf_doc_encoding.h"

#include <cstdint>

#include "engine/base/text.h"

namespace brisven::pdfcore {
namespace {

// The characters of 0x18..0x1F and 0x80..0xA0, where the encoding departs
// from Latin-1. Zero marks the undefined code 0x9F.
constexpr char16_t kAccents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr char16_t kHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

std::optional<uint8_t> EncodeOne(char32_t c) {
  // Of the C0 controls only tab, line feed and carriage return have codes.
  if (c == 0x09 || c == 0x0A || c == 0x0D) return static_cast<uint8_t>(c);
  if (c >= 0x20 && c <= 0x7E) return static_cast<uint8_t>(c);
  // Latin-1 from U+00A1; U+00AD (soft hyphen) has no code because 0xAD is undefined.
  if (c >= 0xA1 && c <= 0xFF && c != 0xAD) return static_cast<uint8_t>(c);
  for (uint8_t i = 0; i < 8; ++i) {
    if (kAccents[i] == c) return static_cast<uint8_t>(0x18 + i);
  }
  if (c != 0) {
    for (uint8_t i = 0; i < 33; ++i) {
      if (kHigh[i] == c) return static_cast<uint8_t>(0x80 + i);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Utf8ToPdfDoc(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    auto r = base::DecodeUtf8(utf8);
    if (!r) return std::nullopt;
    auto code = EncodeOne(r->rune);
    if (!code) return std::nullopt;
    out.push_back(static_cast<char>(*code));
    utf8.remove_prefix(r->size);
  }
  return out;
}

}  // namespace brisven::pdfcore
