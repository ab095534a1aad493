// Prints "<open-and-validate seconds> <walk seconds> <pages> <entries>
// <stream bytes> <peak KB> <private KB> <file-backed KB>" for one file, or
// the error. The walk materialises every entry as the object-level content
// hash does. The peak counts the pages of the mapped file that the kernel
// put in the process's page tables (whole page-cache folios at a time);
// the private figure is the reader's own memory at the end.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/validate/validate.h"

namespace {

long StatusKilobytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brisven::pdfcore;
  using Clock = std::chrono::steady_clock;
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader_bench FILE\n");
    return 2;
  }
  const auto t0 = Clock::now();
  auto doc = OpenDocument(argv[1]);
  if (!doc) {
    std::printf("error: %s\n", doc.error().text().c_str());
    return 1;
  }
  const auto t1 = Clock::now();
  size_t bytes = 0;
  for (size_t i = 0; i < (*doc)->entry_count(); ++i) {
    const Object* v = (*doc)->EntryAt(i).value;
    if (const StreamRep* s = v->AsStream()) bytes += s->data.size();
  }
  const auto t2 = Clock::now();
  auto pages = CollectPages(**doc);
  std::printf("%.4f %.4f %zu %zu %zu %ld %ld %ld\n", std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count(), pages ? pages->size() : 0,
              (*doc)->entry_count(), bytes, StatusKilobytes("VmHWM"), StatusKilobytes("RssAnon"),
              StatusKilobytes("RssFile"));
  return 0;
}
