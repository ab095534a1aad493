// Prints "<read seconds> <write seconds>" for one rewrite of IN into OUT
// (object streams and a cross-reference stream, or with --table a classic
// table), or the error.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/write_document.h"

int main(int argc, char** argv) {
  using namespace brisven::pdfcore;
  using Clock = std::chrono::steady_clock;
  if (argc < 3 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "--table")) {
    std::fprintf(stderr, "usage: writer_bench IN OUT [--table]\n");
    return 2;
  }
  DocumentWriteOptions options;
  options.config.object_streams = argc == 3;
  const auto t0 = Clock::now();
  auto doc = OpenDocument(argv[1]);
  if (!doc) {
    std::printf("error: %s\n", doc.error().text().c_str());
    return 1;
  }
  std::error_code ec;
  options.input_size = std::filesystem::file_size(argv[1], ec);
  const auto t1 = Clock::now();
  if (auto st = WriteDocument(**doc, argv[2], options); !st) {
    std::printf("error: %s\n", st.error().text().c_str());
    return 1;
  }
  const auto t2 = Clock::now();
  std::printf("%.4f %.4f\n", std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count());
  return 0;
}
