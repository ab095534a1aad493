// pdfcore-rewrite: reads a PDF and writes it anew with the toolkit's
// writer. For trying the writer on a file and for the benchmarks.
//
//   pdfcore-rewrite [--table] [--no-optimize] IN OUT
//
// Default: object streams and a cross-reference stream, optimised.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/write_document.h"

int main(int argc, char** argv) {
  using namespace brisven::pdfcore;
  DocumentWriteOptions options;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--table") {
      options.config.object_streams = false;
    } else if (arg == "--no-optimize") {
      options.config.optimize = false;
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) {
    std::fputs("usage: pdfcore-rewrite [--table] [--no-optimize] IN OUT\n", stderr);
    return 2;
  }
  auto doc = OpenDocumentHeld(paths[0]);
  if (!doc) {
    std::fprintf(stderr, "pdfcore-rewrite: %s\n", doc.error().text().c_str());
    return 1;
  }
  std::error_code ec;
  options.input_size = std::filesystem::file_size(paths[0], ec);
  if (auto st = WriteDocument(**doc, paths[1], options); !st) {
    std::fprintf(stderr, "pdfcore-rewrite: %s\n", st.error().text().c_str());
    return 1;
  }
  return 0;
}
