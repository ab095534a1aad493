/*
 * Expands runs in one forward pass, handing each to a BoundedOutput and stopping at the end
 * marker, the end of input or the first refused append.
 */
#include "engine/pdfcore/filter/run_length.h"

#include <algorithm>

#include "engine/pdfcore/filter/bounded_output.h"

namespace brisven::pdfcore::filter {
namespace {

constexpr unsigned kEndOfData = 128;

}  // namespace

base::Result<std::string> RunLengthDecode(std::string_view data, size_t max_out) {
  BoundedOutput out(max_out);
  size_t i = 0;
  while (i < data.size()) {
    const unsigned length = static_cast<unsigned char>(data[i++]);
    if (length == kEndOfData) break;
    bool fits = true;
    if (length < kEndOfData) {
      // A length byte that comes last leaves i at data.size(), so count is 0 and substr is still
      // valid.
      const size_t count = std::min<size_t>(length + 1, data.size() - i);
      fits = out.Append(data.substr(i, count));
      i += count;
    } else if (i < data.size()) {
      // 254 gives 257 - 254 = 3 copies.
      fits = out.Append(257 - length, data[i++]);
    }
    if (!fits) return FinishDecoding("runlength", Ending::TooLarge, std::move(out));
  }
  return FinishDecoding("runlength", Ending::Done, std::move(out));
}

}  // namespace brisven::pdfcore::filter
