/*
 * Runs one document through the secure command: parse flags, check paths, parse engine options,
 * load and validate the policy, process, save the receipt, report. Failures before the receipt
 * path is accepted return a plain error and leave no receipt. Later failures ahead of processing
 * go through FailWithReceipt, which tries to save a receipt and attaches its code to the returned
 * error for the process entry to map to an exit status. Once processing starts, the processor's
 * own receipt is the one saved.
 */
#include "engine/cmd/brisven-engine/secure.h"

#include "engine/base/same_file.h"
#include "engine/cmd/brisven-engine/flags.h"
#include "engine/pkg/options/options.h"
#include "engine/pkg/pdf/processor.h"
#include "engine/pkg/policy/policy.h"
#include "engine/pkg/receipt/codes.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::cmd {
namespace {

void Write(std::FILE* f, const std::string& text) {
  // Failures to write to the standard streams are ignored on purpose.
  (void)std::fwrite(text.data(), 1, text.size(), f);
}

// Saves the receipt of a run that ends before processing and returns the
// exit error for the entry point. A failed save is silently lost: the console
// line and the exit status still report the failure.
base::Error FailWithReceipt(const std::string& receipt_path, const std::string& policy_version,
                            const receipt::Error& error,
                            const std::vector<receipt::Warning>& warnings, base::Error err) {
  // The same code goes into the receipt and the returned error, so the file and the exit status
  // describe one failure.
  receipt::Receipt r = receipt::NewErrorWithDetails(kEngineVersion, policy_version, error.Code,
                                                    error.Message, error.Details);
  for (const receipt::Warning& w : warnings) r.AddWarning(w.Code, w.Message);
  (void)r.Save(receipt_path);
  return MakeExitError(error.Code, std::move(err));
}

// The cause's text goes under the "error" key of the details, apart from the fixed message.
receipt::Error ErrorWithCause(std::string code, std::string message, const base::Error& cause) {
  return receipt::Error{std::move(code), std::move(message),
                        receipt::DetailsMap{{"error", cause.text()}}};
}

// The receipt is written over whatever its path names, so a receipt path
// that is also the input, the output, the working file or the policy would
// destroy that file. Refused like a flag error, before anything is written.
base::Status checkReceiptPath(const std::string& receipt, const std::string& in,
                              const std::string& out, const std::string& policy) {
  const struct {
    const char* what;
    std::string path;
  } others[] = {
      {"input", in},
      {"output", out},
      {"working file", out + pdf::kWorkingFileSuffix},
      {"policy", policy},
  };
  // The first match is the one named in the message, so the order of the table decides what a user
  // reads when several paths coincide.
  for (const auto& other : others) {
    if (base::SameFile(receipt, other.path)) {
      return base::Fail("receipt path " + receipt + " names the same file as the " + other.what +
                        " " + other.path);
    }
  }
  return {};
}

}  // namespace

// The code travels as a payload, which the process entry looks up by type, while the text stays
// that of err.
base::Error MakeExitError(std::string code, base::Error err) {
  return base::Error::WithPayload(std::move(err), exitError{std::move(code)});
}

void printUsage(std::FILE* out) {
  Write(out,
        "Brisven Engine\n"
        "\n"
        "Usage:\n"
        "  brisven-engine <command> [options]\n"
        "\n"
        "Commands:\n"
        "  secure   Secure a PDF with a policy\n"
        "  help     Show this help text\n"
        "\n"
        "Run 'brisven-engine secure --help' for command flags.\n");
}

void printSecureUsage(std::FILE* out) {
  Write(out,
        "Usage:\n"
        "  brisven-engine secure --in <input.pdf> --out <secured.pdf>\n"
        "    --policy <policy.json> --receipt <receipt.json> [--engine-opt key=value]\n"
        "\n"
        "Options:\n"
        "  --in          Input PDF path\n"
        "  --out         Output PDF path\n"
        "  --policy      Policy JSON path\n"
        "  --receipt     Receipt JSON path\n"
        "  --engine-opt  Engine option key=value (repeatable)\n");
}

// Returns success for a help request too, with the usage text going to out; on errors in the flags
// it goes to err.
base::Status runSecure(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  auto parsed = ParseSecureFlags(args);
  if (!parsed) {
    printSecureUsage(err);
    return std::unexpected(parsed.error());
  }
  SecureFlags& flags = *parsed;
  if (flags.helpRequested) {
    printSecureUsage(out);
    return {};
  }
  // Every missing flag is gathered into one message, so that a user need not find them one run at
  // a time.
  if (auto missing = missingFlags(flags); !missing.empty()) {
    printSecureUsage(err);
    std::string names;
    for (size_t i = 0; i < missing.size(); ++i) names += (i > 0 ? ", " : "") + missing[i];
    return base::Fail("missing required flags: " + names);
  }
  // From here on only the cleaned paths are used, so the comparison below and the later reads and
  // writes agree on the names.
  const std::string in_path = CleanPath(flags.in);
  const std::string out_path = CleanPath(flags.out);
  const std::string policy_path = CleanPath(flags.policy);
  const std::string receipt_path = CleanPath(flags.receipt);
  // Must come before the first FailWithReceipt: even an early failure writes to receipt_path and
  // would overwrite whichever file it also names.
  if (auto st = checkReceiptPath(receipt_path, in_path, out_path, policy_path); !st) {
    printSecureUsage(err);
    return st;
  }

  // Options come before the policy because loading the policy takes them. No policy has been read
  // yet, so the receipt gets the fixed version "1.0".
  auto opts = options::Parse(flags.engineOpts.values);
  if (!opts) {
    return std::unexpected(FailWithReceipt(
        receipt_path, "1.0",
        ErrorWithCause(receipt::code::kInternal, "invalid engine option", opts.error()), {},
        base::Error::Wrap("engine options error", opts.error())));
  }

  auto loaded = policy::LoadWithOptions(policy_path, &*opts);
  if (!loaded) {
    return std::unexpected(FailWithReceipt(
        receipt_path, "1.0",
        ErrorWithCause(receipt::code::kPolicyInvalid, "policy parse error", loaded.error()), {},
        base::Error::Wrap("policy error", loaded.error())));
  }
  // A policy that loads may still be invalid; from here the receipt can carry the policy's own
  // version and the warnings validation gave.
  const policy::ValidationResult& validation = loaded->Result;
  if (!validation.Valid) {
    // The fallback covers an invalid result that holds no error, so the receipt still gets a code
    // and a message.
    const receipt::Error error = validation.Error.value_or(
        receipt::Error{receipt::code::kPolicyInvalid, "policy invalid", std::nullopt});
    return std::unexpected(
        FailWithReceipt(receipt_path, loaded->Policy.PolicyVersion, error, validation.Warnings,
                        base::Error("policy validation failed: " + error.Message)));
  }

  pdf::Processor processor = pdf::NewProcessor(loaded->Policy, in_path, out_path, *opts);
  auto [r, process_error] = processor.Process();
  // Added before the save, so the receipt file and the console report below both list them, after
  // the processor's own warnings.
  for (const auto& w : validation.Warnings) r.Warnings.push_back(w);
  // Saved before process_error is looked at, because a failed run must leave its receipt too. If
  // the save itself fails, that is the error returned.
  if (auto saved = r.Save(receipt_path); !saved) {
    return base::Wrapf("failed to save receipt", saved.error());
  }
  if (process_error) {
    // The receipt's code is preferred, so the exit status matches the saved file; an error the
    // receipt does not hold falls back to the internal code.
    const std::string code = r.Error ? r.Error->Code : receipt::code::kInternal;
    return std::unexpected(
        MakeExitError(code, base::Error::Wrap("PDF processing failed", *process_error)));
  }
  if (r.OK) {
    std::string report = "\u2713 PDF secured successfully: " + out_path + "\n";
    if (!r.Warnings.empty()) {
      report += "  Warnings:\n";
      for (const auto& w : r.Warnings) report += "    - [" + w.Code + "] " + w.Message + "\n";
    }
    Write(out, report);
  }
  return {};
}

}  // namespace brisven::cmd
