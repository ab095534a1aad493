// The `batch` command: secures many documents, each as `secure` would.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace brisven::cmd {

// Runs `batch` with the arguments after the command name and returns the
// process exit status: 0 every document secured, 1 a usage or plan problem
// before any work, 7 at least one document failed, 128 plus the signal
// number when interrupted.
int runBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace brisven::cmd
