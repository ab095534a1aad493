// The decoded bytes one document may still produce. Every stream the reader
// decodes draws on it, so a file cannot make the reader inflate more than
// the per-document limit in total, however many streams it has.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/pdfcore/filter/decode.h"
#include "engine/pdfcore/object.h"

namespace brisven::pdfcore {

class DecodeBudget {
 public:
  explicit DecodeBudget(size_t total);

  // Decodes a structural stream fully (every filter of decode.h), within both the
  // per-stream limit and what is left of the total.
  base::Result<std::string> DecodeFully(const Dict& stream_dict, std::string_view data);
  // Decodes again a structural stream that DecodeFully decoded before, so
  // that it was charged already; only the per-stream limit applies.
  base::Result<std::string> DecodeFullyAgain(const Dict& stream_dict, std::string_view data) const;
  // Decodes the stages of any stream that decode.h decodes; the others stay
  // in place.
  base::Result<filter::Decoded> Decode(const Dict& stream_dict, std::string_view data);

  size_t remaining() const { return remaining_; }

 private:
  size_t Bound() const;
  base::Error Exceeded(base::Error cause) const;

  size_t remaining_;
};

}  // namespace brisven::pdfcore
