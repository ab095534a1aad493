/*
 * Turns UTF-8 keys and values into information-dictionary text strings and has the whole document
 * written anew with them. Both entry points build the write options first, so a bad key is refused
 * before a document is opened or changed. They then add the input size and hand over to
 * WriteDocument. One opens the document from a path; the other takes one already held and also
 * reports whether it can serve again.
 */
#include "engine/pdfcore/ops/add_properties.h"

#include "engine/base/text.h"
#include "engine/pdfcore/file/pdf_version.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/write_document.h"

namespace brisven::pdfcore {
namespace {

// The unit must fit in 16 bits; the cast would silently drop higher ones.
void AppendUnit(std::string& out, uint32_t unit) {
  out.push_back(static_cast<char>(unit >> 8));
  out.push_back(static_cast<char>(unit & 0xFF));
}

// A text string: the byte-order mark FE FF, then UTF-16 code units high
// byte first. A byte that does not start valid UTF-8 becomes U+FFFD.
std::string Utf16TextString(std::string_view utf8) {
  std::string out = "\xFE\xFF";
  while (!utf8.empty()) {
    char32_t c = 0xFFFD;
    // A failed decode consumes one byte, so bad input cannot stall the loop and decoding resumes
    // at the very next byte.
    size_t used = 1;
    if (auto d = base::DecodeUtf8(utf8)) {
      c = d->rune;
      used = d->size;
    }
    utf8.remove_prefix(used);
    if (c >= 0x10000) {
      // U+1F600 leaves v = 0xF600: the upper bits 0x3D give D83D and the low ten bits 0x200 give
      // DE00.
      const uint32_t v = c - 0x10000;
      AppendUnit(out, 0xD800 + (v >> 10));
      AppendUnit(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendUnit(out, c);
    }
  }
  return out;
}

Object TextString(std::string_view utf8) {
  // Escaping comes after encoding because it works on bytes: U+5C0D becomes 5C 0D, a backslash and
  // a carriage return, and both need an escape.
  return Object::String(syntax::EscapeLiteral(Utf16TextString(utf8)));
}

base::Result<DocumentWriteOptions> PropertiesWriteOptions(const PropertySet& properties,
                                                          const WriteConfig& config,
                                                          const DerivedProperties& derived) {
  DocumentWriteOptions options;
  options.config = config;
  auto entries = InfoEntriesOf(properties);
  if (!entries) return base::Fail(entries.error());
  options.info_entries = *std::move(entries);

  if (derived) {
    // Captures derived by value, so the callback holds its own copy of the function. When the
    // computation fails the dictionary stays empty and the write goes on.
    options.derived_info_entries = [derived](Document& d) {
      Dict entries;
      if (auto computed = derived(d)) {
        for (const auto& [key, value] : *computed) {
          // A computed key with a NUL is left out quietly, whereas InfoEntriesOf refuses the whole
          // set for one.
          if (key.find('\0') == std::string::npos) entries.Set(key, TextString(value));
        }
      }
      return entries;
    };
  }
  return options;
}

}  // namespace

base::Result<Dict> InfoEntriesOf(const PropertySet& properties) {
  Dict entries;
  for (const auto& [key, value] : properties) {
    // A name cannot hold a NUL byte; written anyway it would make the
    // dictionary unreadable.
    if (key.find('\0') != std::string::npos) {
      return base::Fail("invalid property key " + base::Quote(key));
    }
    entries.Set(key, TextString(value));
  }
  return entries;
}

base::Status AddProperties(const std::string& input_path, const std::string& output_path,
                           const PropertySet& properties, const WriteConfig& config,
                           const base::Clock& clock, base::RandomSource& random,
                           const DerivedProperties& derived) {
  auto options = PropertiesWriteOptions(properties, config, derived);
  if (!options) return base::Fail(options.error());
  auto doc = OpenDocumentHeld(input_path);
  if (!doc) return base::Fail(doc.error());
  // Taken before the write, since output_path may name the same file and would then have the new
  // size.
  options->input_size = InputSizeOf(input_path);
  return WriteDocument(**doc, output_path, *options, clock, random);
}

base::Result<bool> AddPropertiesTo(Document& doc, uint64_t input_size,
                                   const std::string& output_path, const PropertySet& properties,
                                   const WriteConfig& config, const base::Clock& clock,
                                   base::RandomSource& random, const DerivedProperties& derived) {
  auto options = PropertiesWriteOptions(properties, config, derived);
  if (!options) return base::Fail(options.error());
  options->input_size = input_size;
  WrittenDocument written;
  options->written = &written;
  if (auto st = WriteDocument(doc, output_path, *options, clock, random); !st) {
    return base::Fail(st.error());
  }
  // With object streams the answer is false without trying to settle, though the file has been
  // written.
  return !config.object_streams && SettleAsWritten(doc, written);
}

}  // namespace brisven::pdfcore
