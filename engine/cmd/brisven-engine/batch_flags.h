// The `batch` command's flags: the same syntax as `secure`'s (one or two
// dashes, -name=value or -name value; "--" and the first non-flag end them).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/error.h"

namespace brisven::cmd {

struct BatchFlags {
  // Folder form.
  std::string policy, inDir, outDir, receiptsDir;
  // Manifest form; "-" is standard input.
  std::string manifest;
  int jobs = 0;  // 0: the number of cores
  bool resume = false;
  int shardIndex = 0, shardCount = 1;
  std::string summary;
  std::vector<std::string> engineOpts;
  bool helpRequested = false;

  bool manifestForm() const { return !manifest.empty(); }
};

// Parses and checks the flags: exactly one of the two forms, a positive
// --jobs, a --shard of K/N with 0 <= K < N.
base::Result<BatchFlags> ParseBatchFlags(const std::vector<std::string>& args);

void printBatchUsage(std::FILE* out);

}  // namespace brisven::cmd
