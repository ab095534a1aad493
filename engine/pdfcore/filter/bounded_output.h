// What every decoder shares: an output that refuses to grow past its bound,
// and one way of turning how decoding ended into a result, so that all
// filters fail with the same texts.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::pdfcore::filter {

// Carried by the error of a decoder stopped by its output bound.
struct OutputLimitExceeded {};

// Decoded bytes, never more than `max_out`: an append that would pass the
// bound appends nothing and returns false, before any memory is taken.
class BoundedOutput {
 public:
  explicit BoundedOutput(size_t max_out) : max_out_(max_out) {}

  bool Append(std::string_view bytes) {
    if (bytes.size() > max_out_ - data_.size()) return false;
    data_.append(bytes);
    return true;
  }
  bool Append(size_t count, char byte) {
    if (count > max_out_ - data_.size()) return false;
    data_.append(count, byte);
    return true;
  }
  // Room for `count` more bytes at the end, to be filled by the caller.
  char* Extend(size_t count) {
    if (count > max_out_ - data_.size()) return nullptr;
    data_.resize(data_.size() + count);
    return data_.data() + data_.size() - count;
  }

  size_t max_out() const { return max_out_; }
  bool empty() const { return data_.empty(); }
  std::string Take() { return std::move(data_); }

 private:
  size_t max_out_;
  std::string data_;
};

enum class Ending {
  Done,      // an end marker, or the data ended
  Corrupt,   // bytes the filter cannot mean
  TooLarge,  // the bound stopped the decoder
};

// The result of decoder `name` (the word its errors begin with). Data that
// turns corrupt after some output yields what was decoded, as readers do
// with the damaged streams real files carry; corrupt data with no output at
// all is an error.
base::Result<std::string> FinishDecoding(std::string_view name, Ending ending, BoundedOutput out);

}  // namespace brisven::pdfcore::filter
