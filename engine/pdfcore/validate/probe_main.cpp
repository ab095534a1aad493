// pdfcore-inspect FILE [--show N | --trailer | --table]: reads and
// validates a PDF the way the product does and prints one line: "ok" with
// the page count and what the reader met, or "error" with the reason.
// --show N prints object N as held, --trailer the trailer, --table one line
// per cross-reference entry; these read the file without validating it. Exit status 0 when the file
// opens, 1 when it does not, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/validate/validate.h"

namespace {

using namespace brisven::pdfcore;

void PrintTable(Document& doc) {
  for (size_t i = 0; i < doc.entry_count(); ++i) {
    EntryView e = doc.EntryAt(i);
    std::printf("%u %u %s %s\n", e.num, e.gen, e.free ? "free" : "in-use",
                std::string(KindName(e.value->kind())).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: pdfcore-inspect FILE [--show N | --trailer | --table]\n");
    return 2;
  }
  const std::string option = argc > 2 ? argv[2] : "";
  auto doc = option.empty() ? OpenDocument(argv[1]) : Document::Read(argv[1]);
  if (!doc) {
    std::printf("error: %s\n", doc.error().text().c_str());
    return 1;
  }
  Document& d = **doc;
  if (option == "--show" && argc == 4) {
    uint32_t num = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    for (size_t i = 0; i < d.entry_count(); ++i) {
      EntryView e = d.EntryAt(i);
      if (e.num == num) std::printf("%s\n", syntax::ToPdf(*e.value).c_str());
    }
    return 0;
  }
  if (option == "--trailer") {
    std::printf("%s\n", syntax::ToPdf(Object::MakeDict(d.trailer())).c_str());
    return 0;
  }
  if (option == "--table") {
    PrintTable(d);
    return 0;
  }
  auto pages = CollectPages(d);
  std::printf(
      "ok pages=%zu version=%s objects=%zu rebuilt=%d xrefstream=%d objstm=%d encrypted=%d"
      " dropped_pages=%zu tree_rebuilt_from=%zu tree_left_lost=%d\n",
      pages ? pages->size() : size_t{0}, d.header_version().c_str(), d.entry_count(),
      d.xref_rebuilt() ? 1 : 0, d.uses_xref_streams() ? 1 : 0, d.uses_object_streams() ? 1 : 0,
      d.security() != nullptr ? 1 : 0, d.repairs().dropped_page_entries,
      d.repairs().page_tree_rebuilt_from.size(), d.repairs().page_tree_left_lost ? 1 : 0);
  return 0;
}
