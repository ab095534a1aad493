/*
 * Runs the verify command, which checks a secured document and prints or saves a JSON report.
 * Flags become a VerifyRequest holding the cleaned path, the budgets, an optional password and an
 * optional expected receipt; VerifyFile does the check and its report supplies the exit status.
 * Problems found while the request is being built print the usage text and exit with 1, and a
 * check that yields no report exits with the failure's own status. A signal gives 128 plus its
 * number.
 */
#include "engine/cmd/brisven-engine/verify.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/base/file.h"
#include "engine/base/file_replacement.h"
#include "engine/base/interrupt.h"
#include "engine/base/pause_point.h"
#include "engine/base/same_file.h"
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

// Hands the status back so that a caller can print and return in one statement.
int Fail(std::FILE* err, const std::string& line, int status) {
  Write(err, line + "\n");
  return status;
}

// Through a file beside it and a rename, as every file the engine writes:
// never torn, and a link planted at the path is replaced, not followed.
// A signal that arrives before the rename leaves the old file as it was and
// the temporary removed (a second signal removes it at once).
base::Status WriteReport(const std::string& path, const std::string& json) {
  // A new report is readable by its owner only, while one that replaces an existing file keeps
  // that file's mode.
  auto file = base::FileReplacement::Create(path, {.mode = 0600, .keep_existing_mode = true});
  if (!file) return std::unexpected(file.error());
  file->Write(json);
  base::PausePoint("verify-report-written");
  if (auto st = base::CheckInterrupted(); !st) return st;
  return file->Commit();
}

// The error must hold an Interrupted, since the pointer is used without a test; the caller checks
// for one first. SIGINT, signal 2, gives 130.
int InterruptedStatus(std::FILE* err, const base::Error& e) {
  const base::Interrupted* i = e.Find<base::Interrupted>();
  return Fail(err, e.text(), 128 + i->signal);
}

int UsageError(std::FILE* err, const std::string& line) {
  printVerifyUsage(err);
  return Fail(err, line, kExitUsage);
}

}  // namespace

base::Result<VerifyFlags> ParseVerifyFlags(const std::vector<std::string>& args) {
  VerifyFlags flags;
  // One table serves both callbacks, so a path flag added here is recognized and stored alike. It
  // points into flags and is used only while flags is alive in this function.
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
    if (target(name) != nullptr || name == "engine-opt") return FlagKind::Valued;
    return name == "h" || name == "help" ? FlagKind::Help : FlagKind::Unknown;
  };
  // WalkFlags calls this only for names that kind accepted, so target finds a field for each name
  // other than engine-opt.
  auto set = [&target, &flags](const std::string& name, const std::string& value,
                               bool) -> base::Status {
    if (name == "engine-opt") return flags.engineOpts.Set(value);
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
        "    [--engine-opt key=value]\n"
        "\n"
        "Options:\n"
        "  --in              Secured PDF path\n"
        "  --password-file   File whose first line is the password ('-': standard input)\n"
        "  --expect-receipt  Receipt of the run that secured the file\n"
        "  --report          Report JSON path (default: standard output)\n"
        "  --engine-opt      Engine option key=value (repeatable)\n"
        "\n"
        "The budgets of secure apply: max_input_mb (200), timeout_ms (60000) and\n"
        "max_memory_mb (512), set with --engine-opt.\n"
        "\n"
        "Exit status: 0 intact or consistent, 10 modified, 11 metadata changed,\n"
        "12 unprotected, 13 unverifiable, 14 receipt mismatch;\n"
        "1 usage, 3 unreadable input, 6 budget exceeded, 128+N stopped by signal N.\n");
}

// The request is filled step by step, and the first problem ends the run before the document is
// checked. The result is the process's exit status, not an error object.
int runVerify(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  auto parsed = ParseVerifyFlags(args);
  if (!parsed) return UsageError(err, parsed.error().text());
  if (parsed->helpRequested) {
    printVerifyUsage(out);
    return 0;
  }
  // The other flags are optional, and an empty value means the flag was not given.
  if (parsed->in.empty()) return UsageError(err, "missing required flags: --in");

  pdf::VerifyRequest request;
  request.path = CleanPath(parsed->in);
  // A report written over the document, the receipt or the password file
  // would destroy what the check reads; refused before anything is read or
  // written.
  if (!parsed->report.empty()) {
    const std::string report = CleanPath(parsed->report);
    // A password from standard input has no path to compare, so "-" becomes empty and the loop
    // skips it like a flag left out.
    const std::pair<const char*, std::string> inputs[] = {
        {"--in", parsed->in},
        {"--expect-receipt", parsed->expectReceipt},
        {"--password-file", parsed->passwordFile == "-" ? "" : parsed->passwordFile},
    };
    for (const auto& [flag, path] : inputs) {
      if (!path.empty() && base::SameFile(report, CleanPath(path))) {
        return UsageError(err, std::string("--report must not name the ") + flag + " file");
      }
    }
  }
  auto opts = options::Parse(parsed->engineOpts.values);
  // An invalid option is a usage error here and exits with 1; unlike secure, this command writes
  // no receipt.
  if (!opts) return UsageError(err, "invalid engine option: " + opts.error().text());
  // Megabytes to bytes, 2 to the 20th each: 200 becomes 209715200.
  request.max_input_bytes = static_cast<uint64_t>(opts->MaxInputMB) << 20;
  request.timeout_ms = opts->TimeoutMs;
  // A negative limit becomes 0 before the cast; cast directly, -1 would wrap to the largest
  // unsigned value.
  request.max_memory_mb = static_cast<uint64_t>(std::max<int64_t>(opts->MaxMemoryMB, 0));
  // Without this flag the request's password is left at its default, which the hint further down
  // relies on.
  if (!parsed->passwordFile.empty()) {
    const std::string path =
        parsed->passwordFile == "-" ? parsed->passwordFile : CleanPath(parsed->passwordFile);
    auto password = ReadPasswordFile(path, in);
    if (!password) return UsageError(err, "cannot read password: " + password.error().text());
    request.password = std::move(*password);
  }
  // The receipt is read before the check starts, so an unreadable one is reported without the
  // document having been examined.
  if (!parsed->expectReceipt.empty()) {
    auto expected = ReadExpectedOutput(CleanPath(parsed->expectReceipt));
    if (!expected) return UsageError(err, expected.error().text());
    request.receipt = std::move(*expected);
  }

  auto report = pdf::VerifyFile(request);
  if (!report) {
    // A signal stops the reader as well as the walk, whatever it was doing.
    if (const base::Interrupted* i = report.error().Find<base::Interrupted>()) {
      return Fail(err, "interrupted by signal " + base::SignalName(i->signal), 128 + i->signal);
    }
    // A failure that carries its own exit status passes it on; any other error exits with 1.
    const pdf::VerifyFailure* f = report.error().Find<pdf::VerifyFailure>();
    std::string line = report.error().text();
    // The hint is added only when no password file was given; with one, the password itself was
    // wrong and the advice would mislead.
    if (parsed->passwordFile.empty() && line.ends_with("invalid password")) {
      line += " (the document needs a password: give it with --password-file)";
    }
    return Fail(err, line, f != nullptr ? f->exit_status : kExitUsage);
  }
  // The report names the cleaned path, so "docs//a.pdf" appears as "docs/a.pdf".
  const std::string json = VerifyReportJson(*report, request.path);
  // Standard output gets a closing newline, while a file receives the JSON text exactly as built.
  if (parsed->report.empty()) {
    Write(out, json + "\n");
  } else if (auto st = WriteReport(CleanPath(parsed->report), json); !st) {
    // A signal that arrives while the report is being saved keeps its 128+N status instead of
    // counting as a failed write.
    if (st.error().Find<base::Interrupted>() != nullptr) return InterruptedStatus(err, st.error());
    return Fail(err, "failed to write report: " + st.error().text(), kExitUsage);
  }
  // Reached only once the report has been handed over, so a nonzero status here describes the
  // document and not a failure to report.
  return report->exit_status;
}

}  // namespace brisven::cmd
