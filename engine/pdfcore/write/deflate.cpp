#include "engine/pdfcore/write/deflate.h"

#include <zlib.h>

#include "engine/pdfcore/write/fixed_deflate.h"

namespace brisven::pdfcore::write {
namespace {

// Below this many bytes (a stamp's form, a small document's cross-reference
// stream) the fixed codes do the work, with output within a few bytes of
// zlib's.
constexpr size_t kSmallInput = 1000;

// One compressor per thread, set up on first use and reset between calls:
// starting a zlib stream allocates and clears about 256 KiB. A reset stream
// keeps its level, window and strategy, so every call gives the bytes a
// fresh stream would.
class Compressor {
 public:
  Compressor() {
    ready_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS, 8,
                          Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Compressor() {
    if (ready_) deflateEnd(&z_);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // A stream at its start, or nullptr when zlib could not set one up.
  z_stream* Fresh() {
    if (!ready_) return nullptr;
    if (used_ && deflateReset(&z_) != Z_OK) return nullptr;
    used_ = true;
    return &z_;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  bool used_ = false;
};

}  // namespace

base::Result<std::string> Deflate(std::string_view data) {
  // One call covers everything the writer compresses; zlib counts in 32 bits.
  if (data.size() > 0xFFFF'0000u) return base::Fail("deflate: data too large");
  if (data.size() < kSmallInput) return FixedDeflate(data);
  thread_local Compressor compressor;
  z_stream* z = compressor.Fresh();
  if (z == nullptr) return base::Fail("deflate: cannot start");
  std::string out;
  out.resize_and_overwrite(deflateBound(z, static_cast<uLong>(data.size())),
                           [](char*, size_t n) { return n; });
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z->avail_in = static_cast<uInt>(data.size());
  z->next_out = reinterpret_cast<Bytef*>(out.data());
  z->avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(z, Z_FINISH);
  const size_t produced = out.size() - z->avail_out;
  if (rc != Z_STREAM_END) return base::Fail("deflate: compression failed");
  out.resize(produced);
  return out;
}

}  // namespace brisven::pdfcore::write
