// Times each content-hash profile on the files given, best of a few runs,
// and prints one line per file and profile: name, profile, seconds, hash.
// "read_model" times the toolkit's read and validation alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/pdfcore/ops/content_hash.h"
#include "engine/pdfcore/validate/validate.h"

namespace {

using HashFn = brisven::base::Result<std::string> (*)(const std::string&);

struct Profile {
  const char* name;
  HashFn fn;
};

// Reading and validating alone: the part of the object-level profiles that
// is the toolkit's, not the hash's.
brisven::base::Result<std::string> readOnly(const std::string& path) {
  auto doc = brisven::pdfcore::OpenDocument(path);
  if (!doc) return std::unexpected(doc.error());
  return std::to_string((*doc)->entry_count()) + "-entries";
}

constexpr Profile kProfiles[] = {
    {"read_model", readOnly},
    {"external", brisven::pdfcore::HashPDFContent},
    {"objects_only", brisven::pdfcore::HashPDFObjectsExcludingMetadata},
    {"content_streams", brisven::pdfcore::HashPDFContentStreams},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <runs> <file>...\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    for (const Profile& p : kProfiles) {
      double best = 0;
      std::string hash;
      for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        auto h = p.fn(path);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!h) {
          std::fprintf(stderr, "%s %s: %s\n", path.c_str(), p.name, h.error().text().c_str());
          return 1;
        }
        hash = *h;
        if (r == 0 || s < best) best = s;
      }
      std::printf("%s %s %.6f %s\n", path.c_str(), p.name, best, hash.c_str());
    }
  }
  return 0;
}
