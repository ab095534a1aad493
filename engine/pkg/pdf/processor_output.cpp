// The plain output: the working file copied to the output when no stage
// encrypts it.
#include <sys/stat.h>

#include <cerrno>

#include "engine/base/file.h"
#include "engine/base/file_reader.h"
#include "engine/base/file_replacement.h"
#include "engine/pkg/pdf/processor.h"

namespace brisven::pdf {

// The unencrypted output goes through a replacement beside it, so a failed
// copy never leaves a partial output and never damages an input that shares
// the output's path. A new output is private; one that replaces a file keeps
// that file's bits.
base::Status Processor::writePlainOutput(WorkingDocument& stages, const WorkingFile& working,
                                         std::string& output_sha256) const {
  struct stat st {};
  if (::fstat(working.fd(), &st) != 0) {
    return base::Fail(base::SystemError("stat", working.path(), errno));
  }
  auto out = base::FileReplacement::Create(outputPath, {0600, true});
  if (!out) return base::Fail(out.error());
  out->WriteInLargePieces();
  out->StartDigest();
  // Stream data the stages left out of the file comes from memory.
  auto copied = stages.ReadComplete(working.fd(), static_cast<uint64_t>(st.st_size),
                                    [&](std::string_view piece) -> base::Status {
                                      out->Write(piece);
                                      return {};
                                    });
  if (!copied) return copied;
  if (auto committed = out->Commit(); !committed) return committed;
  output_sha256 = out->digest().value_or("");
  return {};
}

}  // namespace brisven::pdf
