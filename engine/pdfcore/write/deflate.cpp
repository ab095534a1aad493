#include "engine/pdfcore/write/deflate.h"

#include <zlib.h>

namespace brisven::pdfcore::write {

base::Result<std::string> Deflate(std::string_view data) {
  // One call covers everything the writer compresses; zlib counts in 32 bits.
  if (data.size() > 0xFFFF'0000u) return base::Fail("deflate: data too large");
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return base::Fail("deflate: cannot start");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const size_t produced = out.size() - z.avail_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return base::Fail("deflate: compression failed");
  out.resize(produced);
  return out;
}

}  // namespace brisven::pdfcore::write
