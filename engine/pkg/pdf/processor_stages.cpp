// The stage adapters: each calls its operation on the working file and
// copies into the success receipt what the operation reports.
#include "engine/base/interrupt.h"
#include "engine/pkg/pdf/operations.h"
#include "engine/pkg/pdf/processor.h"

namespace brisven::pdf {
namespace {

void AppendWarnings(receipt::Receipt& r, const std::vector<receipt::Warning>& warnings) {
  for (const auto& w : warnings) r.Warnings.push_back(w);
}

}  // namespace

base::Status Processor::applyAcknowledgment(receipt::Receipt& r, WorkingDocument& working) const {
  auto [result, err] = ApplyAcknowledgment(working, *policy.Ack);
  if (err) return base::Fail(*err);
  AppendWarnings(r, result.Warnings);
  return {};
}

base::Status Processor::applyVisibleLabels(receipt::Receipt& r, WorkingDocument& working,
                                           bool carries_ack) const {
  LabelWrite write;
  write.rewritten_after = policy.Provenance && policy.Provenance->Enabled;
  if (carries_ack) write.entries = AcknowledgmentProperties(*policy.Ack);
  auto [result, err] = ApplyVisibleLabel(working, *policy.Labels->Visible, write);
  if (err) return base::Fail(*err);
  AppendWarnings(r, result.Warnings);
  if (carries_ack && !write.written) {
    // The label wrote nothing: the entries go in on their own.
    auto [embedded, embed_err] = EmbedAcknowledgment(working, *policy.Ack);
    if (embed_err) return base::Fail(*embed_err);
  }
  return {};
}

base::Status Processor::applyInvisibleLabels(receipt::Receipt& r, WorkingDocument& working) const {
  auto [result, err] = ApplyInvisibleLabel(working, *policy.Labels->Invisible);
  if (err) return base::Fail(*err);
  AppendWarnings(r, result.Warnings);
  return {};
}

base::Status Processor::applyProvenance(receipt::Receipt& r, WorkingDocument& working) const {
  auto [result, err] = ApplyProvenance(working, *policy.Provenance);
  if (err) return base::Fail(*err);
  r.DocumentID = result.DocumentID;
  r.CopyID = result.CopyID;
  AppendWarnings(r, result.Warnings);
  return {};
}

base::Status Processor::applyTamperDetection(receipt::Receipt& r, WorkingDocument& working) const {
  auto [result, err] = ApplyTamperDetection(working, *policy.TamperDetection);
  if (err) return base::Fail(*err);
  if (!result.ContentHash.empty()) r.SetContentHash(result.ContentHash);
  AppendWarnings(r, result.Warnings);
  return {};
}

base::Status Processor::applyEncryption(receipt::Receipt& r, WorkingDocument& working,
                                        std::string& output_sha256) const {
  auto [result, err] = Encrypt(working, outputPath, options.RejectWeakCrypto, policy.Encryption,
                               options.StrongRevision, *clock, *random);
  if (err) {
    // A signal is reported as what it is, not as the stage's failure.
    if (err->Find<base::Interrupted>() != nullptr) return base::Fail(*err);
    // The stage's receipt error travels as it is, printed as its message.
    if (result.Error)
      return base::Fail(base::Error::Carrying(result.Error->Message, *result.Error));
    return base::Fail(*err);
  }
  for (const auto& w : result.Warnings) r.AddWarning(w.Code, w.Message);
  output_sha256 = std::move(result.OutputSHA256);
  return {};
}

}  // namespace brisven::pdf
