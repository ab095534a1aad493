/*
 * Charges decoded stream data to a running total for the document. Each charged decode is limited
 * by Bound(), and its output size is subtracted only after it succeeds, so a failed decode costs
 * nothing.
 */
#include "engine/pdfcore/file/decode_budget.h"

#include <algorithm>

#include "engine/pdfcore/filter/bounded_output.h"
#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {

DecodeBudget::DecodeBudget(size_t total) : remaining_(total) {}

size_t DecodeBudget::Bound() const { return std::min(limits::kMaxDecodedStreamBytes, remaining_); }

// A stop by the stream bound tells only of that stream; a stop by what is
// left of the total tells of the document.
base::Error DecodeBudget::Exceeded(base::Error cause) const {
  // When the two limits are equal the stream's own error is kept. Failures other than a reached
  // output limit also pass through unchanged.
  if (Bound() < limits::kMaxDecodedStreamBytes &&
      cause.Find<filter::OutputLimitExceeded>() != nullptr) {
    return base::Error("decoded data of the document exceeds " +
                       std::to_string(limits::kMaxDecodedDocumentBytes) + " bytes");
  }
  return cause;
}

base::Result<std::string> DecodeBudget::DecodeFully(const Dict& stream_dict,
                                                    std::string_view data) {
  auto decoded = filter::DecodeFully(stream_dict, data, Bound());
  if (!decoded) return base::Fail(Exceeded(decoded.error()));
  remaining_ -= decoded->size();
  return decoded;
}

base::Result<std::string> DecodeBudget::DecodeFullyAgain(const Dict& stream_dict,
                                                         std::string_view data) const {
  // Neither reads nor lowers remaining_, so this works even after the total is used up.
  return filter::DecodeFully(stream_dict, data, limits::kMaxDecodedStreamBytes);
}

base::Result<filter::Decoded> DecodeBudget::Decode(const Dict& stream_dict, std::string_view data) {
  auto decoded = filter::DecodeStreamData(stream_dict, data, Bound());
  if (!decoded) return base::Fail(Exceeded(decoded.error()));
  // The clamp keeps the unsigned count from wrapping round to a huge budget.
  remaining_ -= std::min(remaining_, decoded->data.size());
  return decoded;
}

}  // namespace brisven::pdfcore
