// The `secure` command.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/pkg/pdf/engine_version.h"

namespace brisven::cmd {

using pdf::kEngineVersion;

// Carries a receipt error code from the command to the process entry; an
// error holding it prints exactly as the error it wraps.
struct exitError {
  std::string code;
};

base::Error MakeExitError(std::string code, base::Error err);

void printUsage(std::FILE* out);
void printSecureUsage(std::FILE* out);

// Runs `secure` with the arguments after the command name.
base::Status runSecure(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace brisven::cmd
