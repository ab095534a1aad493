// Document properties: text entries in the document-information dictionary
// (acknowledgment, invisible label, provenance, tamper detection).
#pragma once

#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/pdfcore/ops/add_properties.h"
#include "engine/pkg/pdf/working_document.h"

namespace brisven::pdf {

// The notice embedded when a policy gives no acknowledgment text of its own.
inline constexpr const char* kDefaultAcknowledgment =
    "This document is secured with Brisven (OSS). The recipient acknowledges custodianship "
    "responsibility.";
// Every entry the engine writes into the information dictionary begins so.
inline constexpr std::string_view kEnginePropertyPrefix = "Brisven_";
// What the values of Brisven_VerifyDigest and Brisven_MetadataDigest begin
// with: the version of the digests' definition.
inline constexpr const char* kVerifyDigestVersion = "v1:";

// Adds `properties` to the document-information dictionary of the working
// file, rewriting the whole file in place with a classic cross-reference
// table and no object streams, and keeps the document it wrote in hand for
// the next stage. On failure the file is unchanged (and no document is in
// hand). `derived` entries are computed from the document as it is written
// and added last; when computing them fails they are left out.
base::Status addMetadata(WorkingDocument& working, const pdfcore::PropertySet& properties,
                         const pdfcore::DerivedProperties& derived = nullptr);

// The configured identifier, or a freshly generated one when it is "auto"
// or empty.
std::string getOrGenerateDocumentID(const std::string& configured,
                                    base::RandomSource& random = base::SystemRandom());
std::string getOrGenerateCopyID(const std::string& configured,
                                base::RandomSource& random = base::SystemRandom());

}  // namespace brisven::pdf
