#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/pkg/options/options.h"
#include "engine/pkg/policy/policy.h"

namespace {

// One scratch file for the whole run: the loader only takes a path. Never
// destroyed: the exit handler that removes the file runs after static
// destructors would have.
const std::string& ScratchPath() {
  static const std::string* path = [] {
    const auto* p = new std::string("/tmp/fuzz-policy-" + std::to_string(::getpid()) + ".json");
    std::atexit([] { std::remove(ScratchPath().c_str()); });
    return p;
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brisven;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)policy::detectUnknownFields(text);
  if (auto legacy = policy::parseLegacyPolicy(text)) {
    legacy->applyDefaults();
    (void)legacy->Validate();
  }
  if (auto p = policy::parsePolicy(text)) {
    p->applyDefaults();
    (void)p->Validate();
  }

  std::FILE* f = std::fopen(ScratchPath().c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return 0;
  options::EngineOptions strict = options::Default();
  strict.RejectWeakCrypto = true;
  (void)policy::LoadWithOptions(ScratchPath(), nullptr);
  (void)policy::LoadWithOptions(ScratchPath(), &strict);
  return 0;
}
