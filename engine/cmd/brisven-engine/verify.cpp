#include "engine/cmd/brisven-engine/verify.h"

#include <sys/stat.h>

#include "engine/base/file.h"
#include "engine/cmd/brisven-engine/flags.h"
#include "engine/cmd/brisven-engine/secure.h"
#include "engine/pkg/options/options.h"

namespace brisven::cmd {
namespace {

constexpr int kExitUsage = 1;

void Write(std::FILE* f, const std::string& text) {
  // Failures to write to the standard streams are ignored on purpose.
  (void)std::fwrite(text.data(), 1, text.size(), f);
}

int Fail(std::FILE* err, const std::string& line, int status) {
  Write(err, line + "\n");
  return status;
}

int UsageError(std::FILE* err, const std::string& line) {
  printVerifyUsage(err);
  return Fail(err, line, kExitUsage);
}

}  // namespace

base::Result<VerifyFlags> ParseVerifyFlags(const std::vector<std::string>& args) {
  VerifyFlags flags;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-flag ends the flags
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the flags
      dashes = 2;
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return base::Fail("bad flag syntax: " + arg);
    }
    std::string value;
    bool has_value = false;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    std::string* target = nullptr;
    if (name == "in") {
      target = &flags.in;
    } else if (name == "password-file") {
      target = &flags.passwordFile;
    } else if (name == "expect-receipt") {
      target = &flags.expectReceipt;
    } else if (name == "report") {
      target = &flags.report;
    } else if (name == "h" || name == "help") {
      flags.helpRequested = true;
      return flags;
    } else {
      return base::Fail("flag provided but not defined: -" + name);
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return base::Fail("flag needs an argument: -" + name);
      value = args[++i];
    }
    *target = value;
  }
  return flags;
}

void printVerifyUsage(std::FILE* out) {
  Write(out,
        "Usage:\n"
        "  brisven-engine verify --in <secured.pdf> [--password-file <file>]\n"
        "    [--expect-receipt <receipt.json>] [--report <report.json>]\n"
        "\n"
        "Options:\n"
        "  --in              Secured PDF path\n"
        "  --password-file   File whose first line is the password ('-': standard input)\n"
        "  --expect-receipt  Receipt of the run that secured the file\n"
        "  --report          Report JSON path (default: standard output)\n"
        "\n"
        "Exit status: 0 intact or consistent, 10 modified, 11 metadata changed,\n"
        "12 unprotected, 13 unverifiable, 14 receipt mismatch;\n"
        "1 usage, 3 unreadable input, 6 budget exceeded.\n");
}

int runVerify(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  auto parsed = ParseVerifyFlags(args);
  if (!parsed) return UsageError(err, parsed.error().text());
  if (parsed->helpRequested) {
    printVerifyUsage(out);
    return 0;
  }
  if (parsed->in.empty()) return UsageError(err, "missing required flags: --in");

  pdf::VerifyRequest request;
  request.path = CleanPath(parsed->in);
  // A report written over the document would destroy what it judges.
  if (!parsed->report.empty() && CleanPath(parsed->report) == request.path) {
    return UsageError(err, "--report must not name the --in file");
  }
  request.max_input_bytes = static_cast<uint64_t>(options::Default().MaxInputMB) << 20;
  if (!parsed->passwordFile.empty()) {
    const std::string path =
        parsed->passwordFile == "-" ? parsed->passwordFile : CleanPath(parsed->passwordFile);
    auto password = ReadPasswordFile(path, in);
    if (!password) return UsageError(err, "cannot read password: " + password.error().text());
    request.password = std::move(*password);
  }
  if (!parsed->expectReceipt.empty()) {
    auto expected = ReadExpectedOutput(CleanPath(parsed->expectReceipt));
    if (!expected) return UsageError(err, expected.error().text());
    request.receipt = std::move(*expected);
  }

  auto report = pdf::VerifyFile(request);
  if (!report) {
    const pdf::VerifyFailure* f = report.error().Find<pdf::VerifyFailure>();
    std::string line = report.error().text();
    if (parsed->passwordFile.empty() && line.ends_with("invalid password")) {
      line += " (the document needs a password: give it with --password-file)";
    }
    return Fail(err, line, f != nullptr ? f->exit_status : kExitUsage);
  }
  const std::string json = VerifyReportJson(*report, request.path);
  if (parsed->report.empty()) {
    Write(out, json + "\n");
  } else if (auto st = base::WriteWholeFile(CleanPath(parsed->report), json, 0600); !st) {
    return Fail(err, "failed to write report: " + st.error().text(), kExitUsage);
  }
  return report->exit_status;
}

}  // namespace brisven::cmd
