#include "engine/cmd/brisven-engine/verify.h"

#include <sys/stat.h>

#include "engine/base/file.h"
#include "engine/base/file_replacement.h"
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

// Through a file beside it and a rename, as every file the engine writes:
// never torn, and a link planted at the path is replaced, not followed.
base::Status WriteReport(const std::string& path, const std::string& json) {
  auto file = base::FileReplacement::Create(path, {.mode = 0600, .keep_existing_mode = true});
  if (!file) return std::unexpected(file.error());
  file->Write(json);
  return file->Commit();
}

int UsageError(std::FILE* err, const std::string& line) {
  printVerifyUsage(err);
  return Fail(err, line, kExitUsage);
}

}  // namespace

base::Result<VerifyFlags> ParseVerifyFlags(const std::vector<std::string>& args) {
  VerifyFlags flags;
  const std::pair<const char*, std::string*> targets[] = {{"in", &flags.in},
                                                          {"password-file", &flags.passwordFile},
                                                          {"expect-receipt", &flags.expectReceipt},
                                                          {"report", &flags.report}};
  auto target = [&targets](const std::string& name) -> std::string* {
    for (const auto& [flag, field] : targets) {
      if (name == flag) return field;
    }
    return nullptr;
  };
  auto kind = [&target](const std::string& name) {
    if (target(name) != nullptr) return FlagKind::Valued;
    return name == "h" || name == "help" ? FlagKind::Help : FlagKind::Unknown;
  };
  auto set = [&target](const std::string& name, const std::string& value, bool) -> base::Status {
    *target(name) = value;
    return {};
  };
  auto help = WalkFlags(args, kind, set);
  if (!help) return std::unexpected(help.error());
  flags.helpRequested = *help;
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
  } else if (auto st = WriteReport(CleanPath(parsed->report), json); !st) {
    return Fail(err, "failed to write report: " + st.error().text(), kExitUsage);
  }
  return report->exit_status;
}

}  // namespace brisven::cmd
