/*
 * Carries out the batch command from its arguments to its exit status. It parses the flags, plans
 * the jobs, refuses the whole plan if it has problems, narrows it to one shard, sets aside what an
 * earlier run finished, runs the rest and reports a summary. The state file links one run to the
 * next: each success records the policy's digest under the job's receipt, and a resumed run
 * compares against it before skipping. Usage errors, progress and the text summary go to `err`;
 * only requested help goes to `out`.
 */
#include "engine/cmd/brisven-engine/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>

#include "engine/base/file_replacement.h"
#include "engine/cmd/brisven-engine/batch_flags.h"
#include "engine/cmd/brisven-engine/batch_plan.h"
#include "engine/cmd/brisven-engine/batch_runner.h"
#include "engine/cmd/brisven-engine/batch_state.h"
#include "engine/cmd/brisven-engine/batch_summary.h"
#include "engine/cmd/brisven-engine/flags.h"
#include "engine/pkg/options/options.h"
#include "engine/pkg/pdf/hash.h"

namespace brisven::cmd {
namespace {

constexpr int kStatusUsage = 1;
constexpr int kStatusSomeFailed = 7;
// Plan problems shown before the batch gives up listing them.
constexpr size_t kMaxProblemsShown = 20;

void Write(std::FILE* f, const std::string& text) {
  (void)std::fwrite(text.data(), 1, text.size(), f);
}

// The usage text comes first so that the actual error is the last line the user sees.
int UsageError(std::FILE* err, const std::string& line) {
  printBatchUsage(err);
  Write(err, line + "\n");
  return kStatusUsage;
}

// Gives 0 when the file cannot be examined, so a missing file and an empty one look alike in the
// summary.
uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A manifest named `-` is read from standard input. Folder paths are cleaned before planning, and
// an empty receipts folder is passed on as empty, not cleaned.
base::Result<std::vector<BatchJob>> PlanJobs(const BatchFlags& f) {
  if (!f.manifestForm()) {
    return JobsFromFolder(CleanPath(f.inDir), CleanPath(f.outDir),
                          f.receiptsDir.empty() ? "" : CleanPath(f.receiptsDir),
                          CleanPath(f.policy));
  }
  if (f.manifest == "-") return JobsFromManifest(std::cin);
  std::ifstream manifest(f.manifest, std::ios::binary);
  if (!manifest) return base::Fail("cannot open the manifest " + f.manifest);
  return JobsFromManifest(manifest);
}

// Where --resume finds what earlier runs secured: beside the summary, else in
// the output folder, else beside the manifest.
std::string StatePath(const BatchFlags& f) {
  if (!f.summary.empty()) return f.summary + ".state.jsonl";
  if (!f.manifestForm()) return CleanPath(f.outDir) + "/.brisven-batch.state.jsonl";
  return f.manifest + ".state.jsonl";
}

// Keeps one digest per policy path, so a policy shared by many documents is hashed once per batch.
// The returned reference stays valid as more policies are added, because std::map does not move
// its entries.
class PolicyDigests {
 public:
  const std::string& Of(const std::string& policy) {
    auto [it, fresh] = digests_.try_emplace(policy);
    // `fresh` is true only for the first request for this path; later calls return the stored
    // digest without reading the file again.
    if (fresh) it->second = pdf::HashFile(policy).SHA256;
    return it->second;
  }

 private:
  std::map<std::string, std::string> digests_;
};

// A document is skipped only when everything that made its receipt is
// unchanged: the receipt records success, the output and the input still
// have its digests, and the policy still has the digest recorded for it.
bool AlreadySecured(const BatchJob& job, const BatchState& state, PolicyDigests& policies) {
  const std::string recorded = state.PolicyDigestFor(job.receipt);
  // The checks run from cheap to costly: the state and the cached policy digest first, then the
  // receipt, and the documents themselves last.
  if (recorded.empty() || recorded != policies.Of(job.policy)) return false;
  std::optional<ReceiptFacts> facts = ReadReceiptFacts(job.receipt);
  // Empty digests are refused outright, so that two missing values can never count as a match.
  if (!facts || !facts->ok || facts->outputSHA256.empty() || facts->inputSHA256.empty())
    return false;
  // The input is hashed only if the output matched.
  return pdf::HashFile(job.out).SHA256 == facts->outputSHA256 &&
         pdf::HashFile(job.in).SHA256 == facts->inputSHA256;
}

base::Status WriteSummary(const std::string& path, const BatchSummary& summary) {
  auto file = base::FileReplacement::Create(path, {.mode = 0644, .keep_existing_mode = true});
  if (!file) return std::unexpected(file.error());
  file->Write(summary.ToJSON());
  return file->Commit();
}

std::string Progress(const BatchSummary& s, double seconds) {
  // Skipped documents took no engine time and would inflate the rate: 10 done, 4 of them skipped,
  // in 3 seconds gives 2.0 documents/s, and 20 left then shows as 10 s.
  const double rate = seconds > 0 ? static_cast<double>(s.done() - s.skipped) / seconds : 0;
  const size_t left = s.documents - s.done();
  char line[160];
  // The leading carriage return and erase sequence make each report overwrite the one before. A
  // zero rate shows `?` and avoids dividing by it. The temporary string behind `c_str()` lives
  // until the call ends.
  std::snprintf(
      line, sizeof line, "\r\033[K%zu/%zu done, %zu failed, %.1f documents/s, %s left", s.done(),
      s.documents, s.failed, rate,
      rate > 0 ? (std::to_string(static_cast<long long>(left / rate)) + " s").c_str() : "?");
  return line;
}

}  // namespace

int runBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  auto parsed = ParseBatchFlags(args);
  if (!parsed) return UsageError(err, parsed.error().text());
  const BatchFlags& flags = *parsed;
  if (flags.helpRequested) {
    printBatchUsage(out);
    return 0;
  }
  // Parsed here so that a bad option is refused before anything is planned or created. The runner
  // still receives the original option list; only the timeout is taken from the parsed form.
  auto opts = options::Parse(flags.engineOpts);
  if (!opts) return UsageError(err, "invalid engine option: " + opts.error().text());

  auto jobs = PlanJobs(flags);
  if (!jobs) return UsageError(err, "batch plan refused: " + jobs.error().text());
  std::vector<std::string> problems;
  if (!flags.manifestForm())
    problems = FolderProblems(CleanPath(flags.inDir), CleanPath(flags.outDir));
  // The whole plan is checked, not this shard's part of it: a collision
  // between documents of different shards is refused on every machine alike.
  std::vector<std::pair<std::string, std::string>> own = {{"state file", StatePath(flags)}};
  if (!flags.summary.empty()) own.emplace_back("summary", flags.summary);
  // All problems are gathered before refusing, so one attempt shows the user up to the display
  // limit and the full count.
  for (std::string& p : PlanProblems(*jobs, own)) problems.push_back(std::move(p));
  if (!problems.empty()) {
    printBatchUsage(err);
    for (size_t i = 0; i < problems.size() && i < kMaxProblemsShown; ++i) {
      Write(err, "plan problem: " + problems[i] + "\n");
    }
    Write(err, "batch plan refused: " + std::to_string(problems.size()) + " problem" +
                   (problems.size() == 1 ? "" : "s") +
                   (problems.size() > kMaxProblemsShown ? " (the first shown)" : "") + "\n");
    // Up to here no folder, state file or output has been made by this function.
    return kStatusUsage;
  }
  *jobs = TakeShard(std::move(*jobs), flags.shardIndex, flags.shardCount);

  const auto started = std::chrono::steady_clock::now();
  // Must precede opening the state, which may live in this folder. The result is ignored because
  // the folder may already exist.
  if (!flags.manifestForm()) (void)::mkdir(CleanPath(flags.outDir).c_str(), 0777);
  auto state = BatchState::Open(StatePath(flags), flags.resume);
  if (!state) return UsageError(err, "cannot keep the batch state: " + state.error().text());

  BatchSummary summary;
  summary.documents = jobs->size();
  PolicyDigests policies;
  // Holds indices into `*jobs`, which the callback below uses to find its job again, so the job
  // list must not be reordered or resized from here on.
  std::vector<size_t> todo;
  for (size_t i = 0; i < jobs->size(); ++i) {
    // The check hashes whole documents, so it is made only when resuming.
    if (flags.resume && AlreadySecured((*jobs)[i], *state, policies)) {
      ++summary.skipped;
    } else {
      todo.push_back(i);
    }
  }

  // The control sequences are meant for a terminal and would clutter a log file.
  const bool show_progress = ::isatty(::fileno(err)) == 1;
  RunnerSettings settings{flags.jobs, opts->TimeoutMs, flags.engineOpts};
  // The callback changes the summary, the state and the digest cache without a lock of its own, so
  // it relies on RunJobs making its calls one at a time.
  summary.interruptedBy = RunJobs(*jobs, todo, settings, [&](size_t i, const ReceiptFacts& facts) {
    const BatchJob& job = (*jobs)[i];
    summary.Add(job.in, facts, SizeOf(job.in), facts.ok ? SizeOf(job.out) : 0);
    // Only successes are recorded, so a failed document is tried again on resume.
    if (facts.ok) state->RecordSuccess(job.receipt, policies.Of(job.policy));
    if (show_progress) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
      Write(err, Progress(summary, elapsed.count()));
    }
  });
  // Erases the last progress line so that the summary does not run into it.
  if (show_progress) Write(err, "\r\033[K");
  // Counted from before the resume checks, so time spent hashing skipped documents is included.
  summary.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count();

  if (flags.summary.empty()) {
    Write(err, summary.ToText());
  } else if (auto st = WriteSummary(flags.summary, summary); !st) {
    // The text form is printed instead, so the results are not lost with the file.
    Write(err, "cannot write the summary: " + st.error().text() + "\n" + summary.ToText());
  }
  // Interruption outranks failed documents and follows the shell's convention for signals: a value
  // of 2 gives status 130.
  if (summary.interruptedBy != 0) return 128 + summary.interruptedBy;
  return summary.failed > 0 ? kStatusSomeFailed : 0;
}

}  // namespace brisven::cmd
