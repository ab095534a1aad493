/*
 * Runs the whole processor on arbitrary bytes as the input file, under one fixed policy that turns
 * on encryption, a visible label, provenance and the tamper hash. The processor works on paths, so
 * each run writes the bytes to a scratch directory that is shared by the process and emptied
 * before and after use. What is checked is the set of files left behind, which must agree with the
 * reported error.
 */
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/pkg/options/options.h"
#include "engine/pkg/pdf/processor.h"
#include "engine/pkg/policy/policy.h"

namespace {

constexpr const char* kPolicy = R"({
  "policy_version": "1.0",
  "encryption": {"enabled": true, "user_password": "u", "owner_password": "o",
                 "allow_print": true, "crypto_profile": "strong"},
  "ack": {"required": true},
  "labels": {"mode": "visible",
             "visible": {"text": "FUZZ %p/%P", "placement": "footer",
                         "pages": "range", "page_range": "2-l"}},
  "provenance": {"enabled": true, "document_id": "auto", "copy_id": "auto"},
  "tamper_detection": {"enabled": true, "hash_alg": "sha256", "hash_profile": "objects_only"}
})";

struct Scratch {
  std::string dir, in, out;
  Scratch() {
    char tmpl[] = "/tmp/fuzz-secure-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    // mkdtemp has replaced the X characters by now, so the copy must come after the call.
    dir = tmpl;
    in = dir + "/in.pdf";
    out = dir + "/out.pdf";
  }
  void Clean() const {
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove((out + brisven::pdf::kWorkingFileSuffix).c_str());
  }
};

// Never destroyed: the exit handler that removes it runs after static
// destructors would have.
const Scratch& GetScratch() {
  static const Scratch* s = [] {
    const Scratch* made = new Scratch;
    std::atexit([] {
      GetScratch().Clean();
      ::rmdir(GetScratch().dir.c_str());
    });
    return made;
  }();
  return *s;
}

const brisven::policy::Policy& GetPolicy() {
  static const brisven::policy::Policy p = [] {
    auto parsed = brisven::policy::parsePolicy(kPolicy);
    // A policy that fails to parse or validate would make every run pointless, so it stops the
    // process at once.
    if (!parsed) std::abort();
    parsed->applyDefaults();
    if (!parsed->Validate().Valid) std::abort();
    return *parsed;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brisven;
  const Scratch& s = GetScratch();
  // An output left by an earlier input would make the existence checks below judge the wrong run.
  s.Clean();
  std::FILE* f = std::fopen(s.in.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return 0;

  options::EngineOptions opts = options::Default();
  opts.TimeoutMs = 10000;
  auto [receipt, err] = pdf::NewProcessor(GetPolicy(), s.in, s.out, opts).Process();
  // A failed run leaves nothing behind; a successful one leaves the output only.
  if (::access((s.out + pdf::kWorkingFileSuffix).c_str(), F_OK) == 0) std::abort();
  // Aborts when both sides are equal: an error with an output present, or success with none.
  if (err.has_value() == (::access(s.out.c_str(), F_OK) == 0)) std::abort();
  s.Clean();
  return 0;
}
