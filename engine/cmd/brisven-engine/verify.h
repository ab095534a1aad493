// The `verify` command: tells whether a secured document is still what was
// secured, as a JSON report and an exit status.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/cmd/brisven-engine/flags.h"
#include "engine/pkg/pdf/verify.h"

namespace brisven::cmd {

struct VerifyFlags {
  std::string in, passwordFile, expectReceipt, report;
  engineOptValues engineOpts;
  bool helpRequested = false;
};

// The same syntax as the `secure` flags.
base::Result<VerifyFlags> ParseVerifyFlags(const std::vector<std::string>& args);

void printVerifyUsage(std::FILE* out);

// Runs the command; returns the process exit status.
int runVerify(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

// The first line of a password file (or of `in` for "-"), without its line
// end.
base::Result<std::string> ReadPasswordFile(const std::string& path, std::FILE* in);

// What a receipt says about the output it describes. Errors: unreadable,
// not JSON, not the receipt of a successful run.
base::Result<pdf::ExpectedOutput> ReadExpectedOutput(const std::string& path);

// The report as indented JSON.
std::string VerifyReportJson(const pdf::VerifyReport& report, const std::string& path);

}  // namespace brisven::cmd
