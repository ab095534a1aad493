// The verification digests: what a secured document says about itself so
// that a reader of the finished file can check it, whatever tool rewrote
// it since (renumbered, repacked into object streams, re-encrypted).
//
// Both are SHA-256 over a canonical walk of the object graph reached from
// the catalog, as held decrypted; docs/verify.md defines the bytes exactly.
// - The document digest covers every object reached except the
//   information dictionary, metadata streams (/Type /Metadata), the
//   encryption dictionary and the catalog's /Extensions.
// - The metadata digest covers what the first leaves out on purpose: the
//   information dictionary's entries (less the caller's own and the three
//   every rewrite sets anew) and the decoded bytes of the metadata streams.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore {

struct VerifyDigests {
  std::string document;  // 64 lower-case hex digits
  std::string metadata;  // 64 lower-case hex digits
};

// Where the digest input goes: the running SHA-256, or (in tests) a text.
class DigestInput {
 public:
  virtual ~DigestInput() = default;
  virtual void Add(std::string_view bytes) = 0;
};

// The payload of the error for more decoded data over the whole walk than
// limits::kMaxVerifyDecodedBytes.
struct VerifyDecodeLimitExceeded {};

// Called before the first object and then every kWalkCheckEvery objects; an
// error it returns ends the walk with that error (a deadline, a memory
// budget, a signal).
using WalkCheck = std::function<base::Status()>;
inline constexpr size_t kWalkCheckEvery = 256;

// Writes the two digest inputs. Information-dictionary keys that begin with
// `own_key_prefix` are left out of the metadata digest (the digests are
// stored there). Errors: no indirect catalog, the walk's decoded-data limit
// (carrying VerifyDecodeLimitExceeded), whatever `check` returns.
base::Status WriteVerifyDigestInputs(Document& doc, std::string_view own_key_prefix,
                                     DigestInput& document, DigestInput& metadata,
                                     const WalkCheck& check = {});

base::Result<VerifyDigests> ComputeVerifyDigests(Document& doc, std::string_view own_key_prefix,
                                                 const WalkCheck& check = {});

}  // namespace brisven::pdfcore
