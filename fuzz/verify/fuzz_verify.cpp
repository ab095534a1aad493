#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/file_testing.h"
#include "engine/pkg/pdf/verify.h"

namespace {

// One file per process, rewritten for each input; removed at exit.
const std::string& ScratchFile() {
  static const std::string* path = [] {
    char tmpl[] = "/tmp/fuzz-verify-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) std::abort();
    ::close(fd);
    auto* made = new std::string(tmpl);
    std::atexit([] { std::remove(ScratchFile().c_str()); });
    return made;
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brisven;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!base::WriteWholeFile(ScratchFile(), bytes, 0600)) return 0;
  pdf::VerifyRequest request;
  request.path = ScratchFile();
  request.password = "u";
  request.max_input_bytes = size_t{1} << 20;
  (void)pdf::VerifyFile(request);
  // A receipt naming the first half makes that prefix the secured
  // revision when it ends one, so the update comparison runs too.
  base::Sha256 half;
  half.Update(bytes.substr(0, size / 2));
  request.receipt = pdf::ExpectedOutput{half.FinalHex(), "doc-x", "copy-x", ""};
  (void)pdf::VerifyFile(request);
  return 0;
}
