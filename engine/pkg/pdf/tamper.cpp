#include "engine/base/interrupt.h"
#include "engine/pdfcore/ops/content_hash.h"
#include "engine/pdfcore/ops/verify_digest.h"
#include "engine/pkg/pdf/operations.h"
#include "engine/pkg/pdf/properties.h"
#include "engine/pkg/policy/defaults.h"
#include "engine/pkg/receipt/codes.h"

namespace brisven::pdf {
namespace {

base::Result<std::string> computeContentHash(WorkingDocument& working, const std::string& profile) {
  // The objects_only hash reads only the document; the others may read the
  // file.
  std::string readable;
  if (profile != "objects_only") {
    auto path = working.ReadablePath();
    if (!path) return base::Fail(path.error());
    readable = *std::move(path);
  }
  if (profile == "external") return pdfcore::HashPDFContent(readable);
  auto doc = working.Take();
  if (!doc) return base::Wrapf("failed to read PDF context", doc.error());
  auto hash = profile == "content_streams" ? pdfcore::HashDocumentContentStreams(**doc, readable)
                                           : pdfcore::HashDocumentObjectsExcludingMetadata(**doc);
  // Hashing only looks: the document is still what the file holds.
  working.Keep(*std::move(doc));
  return hash;
}

// The digests a reader of the finished file can recompute (see
// docs/verify.md), over the document exactly as this rewrite writes it.
// Encryption, which follows, changes nothing they cover.
base::Result<pdfcore::PropertySet> verifyDigests(pdfcore::Document& doc) {
  auto digests = pdfcore::ComputeVerifyDigests(doc, kEnginePropertyPrefix);
  if (!digests) return base::Fail(digests.error());
  return pdfcore::PropertySet{
      {"Brisven_VerifyDigest", kVerifyDigestVersion + digests->document},
      {"Brisven_MetadataDigest", kVerifyDigestVersion + digests->metadata},
  };
}

}  // namespace

Outcome<TamperDetectionResult> ApplyTamperDetection(WorkingDocument& working,
                                                    const policy::TamperDetectionConfig& cfg) {
  TamperDetectionResult result;
  if (!cfg.Enabled) {
    result.Success = true;
    return {std::move(result), std::nullopt};
  }
  if (cfg.HashAlg != "sha256") {
    result.Error =
        receipt::Error{receipt::code::kTamperFailed, "Unsupported hash algorithm: " + cfg.HashAlg,
                       receipt::DetailsMap{{"hash_alg", cfg.HashAlg}}};
    return {std::move(result), base::Error("unsupported hash algorithm: " + cfg.HashAlg)};
  }
  const std::string profile = policy::defaultTamperHashProfile(cfg);
  auto hash = computeContentHash(working, profile);
  if (!hash) {
    result.Error =
        receipt::Error{receipt::code::kTamperFailed,
                       "Failed to compute content hash: " + hash.error().text(), std::nullopt};
    return {std::move(result), hash.error()};
  }
  result.ContentHash = *hash;

  const pdfcore::PropertySet properties = {
      {"Brisven_TamperDetection", "v1"},
      {"Brisven_ContentHash", result.ContentHash},
      {"Brisven_HashAlgorithm", cfg.HashAlg},
      {"Brisven_HashProfile", profile},
  };
  // The hash is already known and goes to the receipt either way; only the
  // copy inside the document is lost.
  if (auto st = addMetadata(working, properties, verifyDigests); !st) {
    // A signal stops the run (before the budget checks that follow); it is
    // no lost embedding.
    if (st.error().Find<base::Interrupted>() != nullptr) return {std::move(result), st.error()};
    result.Warnings.push_back({receipt::code::kTamperNotEmbedded,
                               "Content hash computed but embedding failed: " + st.error().text()});
  }
  result.Success = true;
  return {std::move(result), std::nullopt};
}

}  // namespace brisven::pdf
