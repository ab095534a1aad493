// inflate_floor STREAMS: the least work a hash of every compressed object's
// text and every stream's stored bytes must do. STREAMS holds the raw data of
// a document's streams, each as a 4-byte little-endian length and that many
// bytes: an object stream's (compressed) is inflated, another stream's (the
// length's top bit set) is taken as stored, and one SHA-256 runs over it
// all, in file order.
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: inflate_floor STREAMS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<unsigned char> data(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!in) return 1;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  std::vector<unsigned char> out(256 * 1024);
  size_t at = 0;
  while (at + 4 <= data.size()) {
    const uint32_t word = data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                          static_cast<uint32_t>(data[at + 3]) << 24;
    const uint32_t size = word & 0x7FFFFFFF;
    at += 4;
    if (size > data.size() - at) return 1;
    if (word & 0x80000000) {
      EVP_DigestUpdate(md, data.data() + at, size);
      at += size;
      continue;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 1;
    z.next_in = const_cast<unsigned char*>(data.data() + at);
    z.avail_in = size;
    int rc = Z_OK;
    while (rc == Z_OK) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      EVP_DigestUpdate(md, out.data(), out.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return 1;
    at += size;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md, digest, &len);
  EVP_MD_CTX_free(md);
  return 0;
}
