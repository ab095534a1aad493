// byte_floor IN OUT: the work no encrypting run can avoid, done with OpenSSL's
// primitives in one process and nothing else. It digests the input, copies it
// to a working file flushed to stable storage, encrypts every byte of that
// copy with AES-256-CBC into OUT while digesting what it writes, flushes OUT
// and removes the working file. A run of the engine that encrypts does all of
// this plus parsing and writing PDF, so its time over this one is the cost of
// being a PDF tool rather than a byte pump.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kPiece = 256 * 1024;

[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) Fail("write");
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Reads fd to its end in pieces, handing each to `each`.
template <typename F>
void ReadPieces(int fd, std::vector<unsigned char>& buffer, F each) {
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) Fail("read");
    if (n == 0) return;
    each(buffer.data(), static_cast<size_t>(n));
  }
}

void Digest(EVP_MD_CTX* md, const unsigned char* data, size_t size) {
  if (EVP_DigestUpdate(md, data, size) != 1) Fail("digest");
}

void Finish(EVP_MD_CTX* md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(md, out, &len) != 1) Fail("digest");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: byte_floor IN OUT\n");
    return 2;
  }
  const std::string in = argv[1], out = argv[2], work = out + ".tmp";
  std::vector<unsigned char> buffer(kPiece), cipher(kPiece + EVP_MAX_BLOCK_LENGTH);
  EVP_MD_CTX* md = EVP_MD_CTX_new();

  // The input's digest and the working copy, in one pass.
  int src = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) Fail(in);
  int copy = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (copy < 0) Fail(work);
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  ReadPieces(src, buffer, [&](const unsigned char* data, size_t size) {
    Digest(md, data, size);
    WriteAll(copy, data, size);
  });
  Finish(md);
  if (::fsync(copy) != 0) Fail("fsync");
  ::close(copy);
  ::close(src);

  // Every byte of the copy encrypted into the output, which is digested as
  // it is written.
  unsigned char key[32], iv[16];
  if (RAND_bytes(key, sizeof key) != 1 || RAND_bytes(iv, sizeof iv) != 1) Fail("random");
  EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(aes, EVP_aes_256_cbc(), nullptr, key, iv);
  src = ::open(work.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) Fail(work);
  int dst = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (dst < 0) Fail(out);
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  auto emit = [&](const unsigned char* data, size_t size) {
    Digest(md, data, size);
    WriteAll(dst, data, size);
  };
  ReadPieces(src, buffer, [&](const unsigned char* data, size_t size) {
    int n = 0;
    if (EVP_EncryptUpdate(aes, cipher.data(), &n, data, static_cast<int>(size)) != 1) Fail("aes");
    emit(cipher.data(), static_cast<size_t>(n));
  });
  int n = 0;
  if (EVP_EncryptFinal_ex(aes, cipher.data(), &n) != 1) Fail("aes");
  emit(cipher.data(), static_cast<size_t>(n));
  Finish(md);
  if (::fsync(dst) != 0) Fail("fsync");
  ::close(dst);
  ::close(src);
  ::unlink(work.c_str());
  EVP_CIPHER_CTX_free(aes);
  EVP_MD_CTX_free(md);
  return 0;
}
