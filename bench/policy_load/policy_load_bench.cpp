// Time to load, default and validate each policy file named on the command line.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "engine/pkg/policy/policy.h"

namespace {

void LoadPolicy(benchmark::State& state, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    state.SkipWithError("cannot stat policy file");
    return;
  }
  size_t warnings = 0;
  for (auto _ : state) {
    auto loaded = brisven::policy::LoadWithOptions(path, nullptr);
    if (!loaded) {
      state.SkipWithError(loaded.error().text().c_str());
      return;
    }
    warnings = loaded->Result.Warnings.size();
    // Keeps the compiler from discarding a load whose result is otherwise barely read.
    benchmark::DoNotOptimize(loaded);
  }
  // Total bytes are passes times file size, so 10 passes over a 2,000-byte file count as 20,000;
  // the library divides by time to get throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
  state.counters["warnings"] = static_cast<double>(warnings);
}

}  // namespace

int main(int argc, char** argv) {
  // Must run before the argument check: it strips the library's own flags from argv, leaving only
  // policy paths.
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] policy.json...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // kept.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("LoadWithOptions/" + name).c_str(), LoadPolicy, path)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
