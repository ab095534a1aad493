/*
 * Opens arbitrary bytes as a document and, if that succeeds, serializes each entry, collects the
 * pages and validates, ignoring the results because only crashes matter here.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/validate/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brisven::pdfcore;
  auto doc = OpenDocumentBytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  Document& d = **doc;
  std::string out;
  for (size_t i = 0; i < d.entry_count(); ++i) {
    out.clear();
    syntax::Serialize(*d.EntryAt(i).value, out);
  }
  (void)CollectPages(d);
  (void)Validate(d);
  return 0;
}
