// Times each content-hash profile on the files given, best of a few runs,
// and prints one line per file and profile: name, profile, seconds, hash.
// "read_model" times the toolkit's read and validation alone;
// "objects_only_in_hand" the objects_only hash alone, of a document read
// beforehand holding what validation parsed, as a run hashes its working
// document.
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

// Best of `runs` timings of the objects_only hash of `path` read
// beforehand; the hash in `hash`.
brisven::base::Result<double> timeInHand(const std::string& path, int runs, std::string& hash) {
  double best = 0;
  for (int r = 0; r < runs; ++r) {
    auto doc = brisven::pdfcore::OpenDocumentHeld(path);
    if (!doc) return std::unexpected(doc.error());
    const auto start = std::chrono::steady_clock::now();
    auto h = brisven::pdfcore::HashDocumentObjectsExcludingMetadata(**doc);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!h) return std::unexpected(h.error());
    hash = *h;
    if (r == 0 || s < best) best = s;
  }
  return best;
}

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
    std::string hash;
    auto in_hand = timeInHand(path, runs, hash);
    if (!in_hand) {
      std::fprintf(stderr, "%s objects_only_in_hand: %s\n", path.c_str(),
                   in_hand.error().text().c_str());
      return 1;
    }
    std::printf("%s objects_only_in_hand %.6f %s\n", path.c_str(), *in_hand, hash.c_str());
  }
  return 0;
}
