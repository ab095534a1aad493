// Engine options: operator settings beside the policy, given as key=value texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace brisven::options {

struct EngineOptions {
  bool RejectWeakCrypto = false;
  int64_t TimeoutMs = 60000;
  int64_t MaxInputMB = 200;
  int64_t MaxMemoryMB = 512;
  // Security handler revision of the strong profile below PDF 2.0: 5, or 6
  // (which PDF 2.0 documents always get).
  int64_t StrongRevision = 5;
};

EngineOptions Default();

base::Result<EngineOptions> Parse(const std::vector<std::string>& values);

base::Result<bool> parseBool(std::string_view text);

}  // namespace brisven::options
