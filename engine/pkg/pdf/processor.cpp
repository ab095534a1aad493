#include "engine/pkg/pdf/processor.h"

#include <malloc.h>
#include <unistd.h>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/interrupt.h"
#include "engine/base/pause_point.h"
#include "engine/pdfcore/ops/rewrite_file.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/config.h"
#include "engine/pkg/pdf/input_file.h"
#include "engine/pkg/pdf/operations.h"
#include "engine/pkg/pdf/results.h"
#include "engine/pkg/pdf/unsupported_words.h"
#include "engine/pkg/receipt/codes.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; g++ ships no header declaring it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <limits>

namespace brisven::pdf {
namespace {

using Clock = std::chrono::steady_clock;

// A deadline `timeout_ms` from now. Spans beyond what the clock can hold are
// clamped to the clock's end, which no run can reach.
Deadline StartDeadline(int64_t timeout_ms) {
  if (timeout_ms <= 0) return std::nullopt;
  const Clock::time_point now = Clock::now();
  const auto headroom =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  if (timeout_ms >= headroom.count()) return Clock::time_point::max();
  return now + std::chrono::milliseconds(timeout_ms);
}

}  // namespace

Processor NewProcessor(const policy::Policy& policy, std::string input_path,
                       std::string output_path, std::optional<options::EngineOptions> opts) {
  return Processor(policy, std::move(input_path), std::move(output_path),
                   opts.value_or(options::Default()));
}

uint64_t HeapInUseBytes() {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer its allocator, not glibc's, holds the heap.
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
#endif
}

base::Status Processor::checkTimeout(const Deadline& deadline) const {
  if (deadline && Clock::now() >= *deadline) return base::Fail("processing timeout exceeded");
  return {};
}

base::Status Processor::checkMemory() const {
  const uint64_t used_mb = HeapInUseBytes() / (1024 * 1024);
  if (used_mb > static_cast<uint64_t>(options.MaxMemoryMB)) {
    return base::Fail("memory limit exceeded: " + std::to_string(used_mb) +
                      " MB (limit: " + std::to_string(options.MaxMemoryMB) + " MB)");
  }
  return {};
}

// A damaged input is written anew once, so that every later stage and even a
// plain copy start from the repaired document rather than the damaged bytes.
base::Status Processor::repairWorkingFile(const std::string& working) const {
  // Later stages read this file again; a classic table leaves every object
  // resolved (as after the property stages).
  pdfcore::WriteConfig config = pdfcore::DefaultWriteConfig();
  config.object_streams = false;
  return pdfcore::RewriteFile(working, working, config, *clock, *random);
}

std::pair<receipt::Receipt, std::optional<base::Error>> Processor::Process() {
  const Deadline deadline = StartDeadline(options.TimeoutMs);
  receipt::Receipt r = receipt::NewSuccess(kEngineVersion, policy.PolicyVersion, *clock);

  auto fail = [&](const std::string& code, const base::Error& err) {
    // A signal ends whichever step noticed it; the receipt says so, not what
    // the step was doing.
    if (const base::Interrupted* i = err.Find<base::Interrupted>()) {
      const std::string text = "interrupted by signal " + base::SignalName(i->signal);
      return std::pair{receipt::NewError(kEngineVersion, policy.PolicyVersion,
                                         receipt::code::kInternal, text, *clock),
                       std::optional<base::Error>(base::Error::Carrying(text, *i))};
    }
    return std::pair{
        receipt::NewError(kEngineVersion, policy.PolicyVersion, code, err.text(), *clock),
        std::optional<base::Error>(err)};
  };
  // Between steps; the steps' own long loops look too.
  auto interrupted =
      [&]() -> std::optional<std::pair<receipt::Receipt, std::optional<base::Error>>> {
    if (auto st = base::CheckInterrupted(); !st) return fail(receipt::code::kInternal, st.error());
    return std::nullopt;
  };

  if (auto stop = interrupted()) return *std::move(stop);
  auto classify = [](const base::Error& e) {
    return SaysUnsupported(e.text(), UnsupportedWords::kUnsupportedOrFeature)
               ? receipt::code::kInputUnsupported
               : receipt::code::kInputInvalid;
  };

  if (auto st = checkOutputPath(); !st) return fail(receipt::code::kOutputFailed, st.error());
  auto input = InputFile::Open(inputPath, options.MaxInputMB);
  if (!input) return fail(classify(input.error()), input.error());
  const std::string working = outputPath + kWorkingFileSuffix;
  if (auto st = checkInputIsNotWorkingFile(input->info(), working); !st) {
    return fail(receipt::code::kInternal, st.error());
  }
  // Claimed ahead of the document checks so the input is read once, into the
  // file the run owns, which the toolkit then maps. Another live run on this
  // output stops this one at once; any other trouble is reported after the
  // checks, which then read the input into memory instead.
  auto claimed = WorkingFile::Claim(working, outputPath);
  if (!claimed && claimed.error().Find<OutputInUse>() != nullptr) {
    return fail(receipt::code::kInternal, claimed.error());
  }
  base::PausePoint("working-file-claimed");

  // The digest is of exactly the bytes that are processed.
  base::Sha256 digest;
  std::string held;
  std::optional<base::Error> write_error;
  auto read = input->ReadAll([&](std::string_view piece) -> base::Status {
    if (auto st = base::CheckInterrupted(); !st) return st;
    digest.Update(piece);
    if (!claimed) {
      held.append(piece);
    } else if (const int err = base::WriteAll(claimed->fd(), piece); err != 0) {
      write_error = base::SystemError("write", working, err);
      return base::Fail(*write_error);
    }
    return {};
  });
  if (write_error) {
    return fail(receipt::code::kInternal,
                base::Error::Wrap("failed to create working file", *write_error));
  }
  if (!read) return fail(classify(read.error()), read.error());
  if (claimed && ::fsync(claimed->fd()) != 0) {
    return fail(receipt::code::kInternal,
                base::Error::Wrap("failed to create working file",
                                  base::SystemError("sync", working, errno)));
  }
  if (auto stop = interrupted()) return *std::move(stop);
  // A document a stage or the encryption goes on to rewrite is read holding
  // what validation parses, so neither the checks' second walk nor the
  // signature search nor the rewrite parses it again.
  DocumentRead opened = !claimed ? pdfcore::OpenDocumentBytes(std::move(held))
                        : holdDocument && rewritesDocument() ? pdfcore::OpenDocumentHeld(working)
                                                             : pdfcore::OpenDocument(working);
  if (auto st = validateInput(r, opened); !st) return fail(classify(st.error()), st.error());
  r.InputSHA256 = digest.FinalHex();
  if (auto st = checkTimeout(deadline); !st) return fail(receipt::code::kTimeout, st.error());
  if (!claimed) {
    return fail(receipt::code::kInternal,
                base::Error::Wrap("failed to create working file", claimed.error()));
  }
  // The stages start from the document just read and validated, which is
  // the working file's; a repair writes the file anew, and the stages read
  // that.
  WorkingDocument stage_doc(working, *clock, *random, holdDocument);
  // The working file goes when the run ends; only what reads it needs its
  // stream data written in.
  stage_doc.DeferStreamData();
  if (inputRepaired) {
    opened->reset();
    if (auto st = repairWorkingFile(working); !st) {
      return fail(receipt::code::kInternal,
                  base::Error::Wrap("failed to create working file", st.error()));
    }
  } else {
    stage_doc.Keep(*std::move(opened));
  }

  if (auto st = checkTimeout(deadline); !st) return fail(receipt::code::kTimeout, st.error());

  if (auto stop = interrupted()) return *std::move(stop);
  // The visible label rewrites the whole file next: its rewrite writes the
  // acknowledgment's entries too, one whole write fewer.
  const bool ack = policy.Ack && policy.Ack->Required;
  const bool ack_with_label = ack && stampsVisibleLabel();
  if (ack_with_label) {
    for (const receipt::Warning& w : AcknowledgmentWarnings(*policy.Ack)) r.Warnings.push_back(w);
  } else if (ack) {
    if (auto st = applyAcknowledgment(r, stage_doc); !st)
      return fail(receipt::code::kMarkingFailed, st.error());
  }
  if (auto stop = interrupted()) return *std::move(stop);
  if (stampsVisibleLabel()) {
    if (auto st = applyVisibleLabels(r, stage_doc, ack_with_label); !st)
      return fail(receipt::code::kMarkingFailed, st.error());
  }
  if (auto stop = interrupted()) return *std::move(stop);
  if (policy.Labels && policy.Labels->Mode == "invisible" && policy.Labels->Invisible) {
    if (auto st = applyInvisibleLabels(r, stage_doc); !st)
      return fail(receipt::code::kMarkingFailed, st.error());
  }
  if (auto st = checkTimeout(deadline); !st) return fail(receipt::code::kTimeout, st.error());
  base::PausePoint("labels-applied");

  if (auto stop = interrupted()) return *std::move(stop);
  if (policy.Provenance && policy.Provenance->Enabled) {
    if (auto st = applyProvenance(r, stage_doc); !st)
      return fail(receipt::code::kProvenanceFailed, st.error());
  }
  if (auto st = checkTimeout(deadline); !st) return fail(receipt::code::kTimeout, st.error());

  if (auto stop = interrupted()) return *std::move(stop);
  if (policy.TamperDetection && policy.TamperDetection->Enabled) {
    if (auto st = applyTamperDetection(r, stage_doc); !st)
      return fail(receipt::code::kTamperFailed, st.error());
  }
  // The encryption writes the document in hand, when the budget allows for
  // it held. Otherwise it is dropped and the budget measured without it, as
  // in a run that reads the file again, and the output step reads the file.
  if (!policy.Encryption.Enabled || !checkMemory()) stage_doc.Drop();
  if (auto st = checkMemory(); !st) return fail(receipt::code::kMemoryExceeded, st.error());
  if (auto st = checkTimeout(deadline); !st) return fail(receipt::code::kTimeout, st.error());

  if (auto stop = interrupted()) return *std::move(stop);
  // The output step digests the output as it writes it, so the file is not
  // read back for the receipt.
  std::string output_sha256;
  if (policy.Encryption.Enabled) {
    if (auto st = applyEncryption(r, stage_doc, output_sha256); !st) {
      if (st.error().Find<base::Interrupted>()) return fail(receipt::code::kInternal, st.error());
      if (const receipt::Error* e = st.error().Find<receipt::Error>()) {
        return std::pair{receipt::NewErrorWithDetails(kEngineVersion, policy.PolicyVersion, e->Code,
                                                      e->Message, e->Details, *clock),
                         std::optional<base::Error>(st.error())};
      }
      return fail(receipt::code::kEncryptionFailed, st.error());
    }
  } else if (auto st = writePlainOutput(stage_doc, *claimed, output_sha256); !st) {
    return fail(receipt::code::kOutputFailed, st.error());
  }

  if (auto st = checkMemory(); !st) return fail(receipt::code::kMemoryExceeded, st.error());
  if (auto st = computeOutputHash(r, output_sha256); !st)
    return fail(receipt::code::kOutputFailed, st.error());
  return {std::move(r), std::nullopt};
}

}  // namespace brisven::pdf
