/*
 * Maps how a decoder stopped to a result: corruption is forgiven once at least one byte has been
 * decoded, while hitting the bound drops the partial output and fails with a tag callers can find
 * by type.
 */
#include "engine/pdfcore/filter/bounded_output.h"

namespace brisven::pdfcore::filter {

base::Result<std::string> FinishDecoding(std::string_view name, Ending ending, BoundedOutput out) {
  const std::string prefix(name);
  switch (ending) {
    case Ending::Done:
      return out.Take();
    case Ending::Corrupt:
      if (!out.empty()) return out.Take();
      return base::Fail(prefix + ": corrupt data");
    case Ending::TooLarge:
      return base::Fail(base::Error::Carrying(
          prefix + ": decoded data exceeds " + std::to_string(out.max_out()) + " bytes",
          OutputLimitExceeded{}));
  }
  return base::Fail(prefix + ": corrupt data");
}

}  // namespace brisven::pdfcore::filter
