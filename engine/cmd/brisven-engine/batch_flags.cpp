/*
 * Turns the argument list of `batch` into a BatchFlags value or an error message. ParseBatchFlags
 * gives WalkFlags two callbacks, one that classifies a flag name and one that stores its value,
 * and then makes the checks that need several flags at once. The default job count is filled in
 * last, from the cores the process may use. A request for help ends parsing before those checks.
 */
#include "engine/cmd/brisven-engine/batch_flags.h"

#include <sched.h>
#include <unistd.h>

#include <optional>

#include "engine/base/text.h"
#include "engine/cmd/brisven-engine/flags.h"

namespace brisven::cmd {
namespace {

// The cores this process may run on: a process pinned with taskset or kept
// to a few cores by its container gets as many jobs as it has cores, not as
// many as the machine has.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity call also fails when the kernel's mask does not fit cpu_set_t. The count of
  // online cores then serves instead, and 1 if that is unknown too, so the result is at least 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

using base::Fail;

// A decimal integer of at most nine digits, or nothing.
std::optional<int> SmallInt(const std::string& text) {
  // Nine digits give at most 999999999, which fits an int, so the loop below cannot overflow.
  // Signs and spaces fail as non-digits; leading zeros pass, so "007" is 7.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Zero is refused in any spelling, which leaves a job count of 0 free to mean that --jobs was not
// given.
std::optional<int> PositiveInt(const std::string& text) {
  const std::optional<int> v = SmallInt(text);
  if (!v || *v == 0) return std::nullopt;
  return v;
}

// For "2/5" the slash is at 1, so K is 2 and N is 5. Without a slash N is empty, and "1/2/3" fails
// because "2/3" is not a number. The flags are written only after both parts pass, and "0/1"
// selects every document.
base::Status SetShard(BatchFlags& flags, const std::string& value) {
  const size_t slash = value.find('/');
  const std::optional<int> k = SmallInt(value.substr(0, slash));
  const std::optional<int> n =
      slash == std::string::npos ? std::nullopt : PositiveInt(value.substr(slash + 1));
  if (!k || !n || *k >= *n) {
    return Fail("invalid --shard value " + base::QuoteForMessage(value) +
                " (expected K/N with 0 <= K < N)");
  }
  flags.shardIndex = *k;
  flags.shardCount = *n;
  return {};
}

// Runs after all flags are read, since they may come in any order and a rule here can depend on
// several of them.
base::Status CheckForms(const BatchFlags& f) {
  const bool folder_part =
      !f.policy.empty() || !f.inDir.empty() || !f.outDir.empty() || !f.receiptsDir.empty();
  if (f.manifestForm()) {
    if (folder_part) {
      return Fail(
          "--manifest cannot be combined with --policy, --in-dir, --out-dir or "
          "--receipts-dir");
    }
    if (f.resume && f.manifest == "-" && f.summary.empty()) {
      return Fail("--resume needs --summary when the manifest is read from standard input");
    }
    return {};
  }
  // An empty --manifest value counts as absent and ends up here. The receipts folder is not
  // required, because receipts default to a place beside the outputs.
  if (f.policy.empty() || f.inDir.empty() || f.outDir.empty()) {
    return Fail("batch needs either --manifest, or --policy, --in-dir and --out-dir");
  }
  return {};
}

}  // namespace

base::Result<BatchFlags> ParseBatchFlags(const std::vector<std::string>& args) {
  BatchFlags flags;
  static const char* const kValued[] = {"policy", "in-dir", "out-dir", "receipts-dir", "manifest",
                                        "jobs",   "shard",  "summary", "engine-opt"};
  // Tells WalkFlags how to treat a name. The valued names must match the branches of `set` below,
  // whose last two branches take any name not handled earlier as engine-opt.
  auto kind = [](const std::string& name) {
    if (name == "resume") return FlagKind::Switch;
    for (const char* k : kValued) {
      if (name == k) return FlagKind::Valued;
    }
    return name == "h" || name == "help" ? FlagKind::Help : FlagKind::Unknown;
  };
  auto set = [&flags](const std::string& name, const std::string& value,
                      bool has_value) -> base::Status {
    if (name == "resume") {
      if (has_value && value != "true" && value != "false") {
        return Fail("invalid value " + base::QuoteForMessage(value) + " for flag -resume");
      }
      // A bare --resume turns it on and --resume=false turns it off; when the flag is repeated the
      // last one wins.
      flags.resume = !has_value || value == "true";
    } else if (name == "policy") {
      flags.policy = value;
    } else if (name == "in-dir") {
      flags.inDir = value;
    } else if (name == "out-dir") {
      flags.outDir = value;
    } else if (name == "receipts-dir") {
      flags.receiptsDir = value;
    } else if (name == "manifest") {
      flags.manifest = value;
    } else if (name == "summary") {
      flags.summary = value;
    } else if (name == "jobs") {
      const std::optional<int> jobs = PositiveInt(value);
      if (!jobs) {
        return Fail("invalid --jobs value " + base::QuoteForMessage(value) +
                    " (expected a positive integer)");
      }
      flags.jobs = *jobs;
    } else if (name == "shard") {
      return SetShard(flags, value);
    } else if (base::TrimSpace(value).empty()) {
      return Fail("invalid value " + base::QuoteForMessage(value) +
                  " for flag -engine-opt: engine-opt must be non-empty");
    } else {
      // The value is kept as given, untrimmed, and in command-line order, so repeated options add
      // up instead of replacing each other.
      flags.engineOpts.push_back(value);
    }
    return {};
  };
  auto help = WalkFlags(args, kind, set);
  if (!help) return std::unexpected(help.error());
  // Returning here lets --help work alone, without the flags that CheckForms would demand.
  if (*help) {
    flags.helpRequested = true;
    return flags;
  }
  if (auto st = CheckForms(flags); !st) return std::unexpected(st.error());
  // PositiveInt refuses 0, so 0 here can only mean that --jobs was absent.
  if (flags.jobs == 0) flags.jobs = UsableCores();
  return flags;
}

void printBatchUsage(std::FILE* out) {
  // An array, not a pointer, so that sizeof yields the length of the text; the write below
  // subtracts one for the terminating null.
  static constexpr char kUsage[] =
      "Usage:\n"
      "  brisven-engine batch --policy <policy.json> --in-dir <folder> --out-dir <folder>\n"
      "    [--receipts-dir <folder>] [--jobs N] [--resume] [--shard K/N]\n"
      "    [--summary <summary.json>] [--engine-opt key=value]\n"
      "  brisven-engine batch --manifest <jobs.jsonl | -> [--jobs N] [--resume] [--shard K/N]\n"
      "    [--summary <summary.json>] [--engine-opt key=value]\n"
      "\n"
      "Secures many PDFs, each in its own engine process, exactly as 'secure' would.\n"
      "\n"
      "Options:\n"
      "  --policy        Policy JSON path (folder form)\n"
      "  --in-dir        Folder searched recursively for *.pdf (folder form)\n"
      "  --out-dir       Folder for the secured PDFs, at the same relative paths\n"
      "  --receipts-dir  Folder for the receipts (default: NAME.pdf.receipt.json beside each "
      "output)\n"
      "  --manifest      JSON Lines of {\"in\", \"out\", \"policy\"[, \"receipt\"]}; - is standard "
      "input\n"
      "  --jobs          Documents secured at once (default: the number of cores)\n"
      "  --resume        Skip documents already secured by an earlier run and unchanged since\n"
      "  --shard         Take only shard K of N (0 <= K < N) of the documents\n"
      "  --summary       Summary JSON path (default: failures and totals on standard error)\n"
      "  --engine-opt    Engine option key=value for every document (repeatable)\n"
      "\n"
      "Exit status: 0 every document secured (warnings allowed), 1 usage or plan error,\n"
      "7 at least one document failed, 128 + the signal when interrupted (130 SIGINT,\n"
      "143 SIGTERM, 129 SIGHUP).\n";
  (void)std::fwrite(kUsage, 1, sizeof kUsage - 1, out);
}

}  // namespace brisven::cmd
