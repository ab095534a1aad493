// Loads one policy file once and reports the time and the process's peak
// resident memory before and after, so the cost of the load itself shows.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/pkg/policy/policy.h"

namespace {

long PeakRssKiB() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s policy.json\n", argv[0]);
    return 2;
  }
  const long before = PeakRssKiB();
  const auto start = std::chrono::steady_clock::now();
  auto loaded = brisven::policy::LoadWithOptions(argv[1], nullptr);
  const auto elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  const long after = PeakRssKiB();
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().text().c_str());
    return 1;
  }
  std::printf(
      "%-24s load %8.1f ms  peak RSS %7.1f MiB (%7.1f MiB before loading)  valid=%d warnings=%zu\n",
      std::string(argv[1]).substr(std::string(argv[1]).find_last_of('/') + 1).c_str(),
      elapsed.count(), static_cast<double>(after) / 1024, static_cast<double>(before) / 1024,
      loaded->Result.Valid ? 1 : 0, loaded->Result.Warnings.size());
  return 0;
}
