/*
 * Checks the streamed file digest against one computed in memory, and pins the error texts for a
 * missing file and a directory.
 */
#include "engine/base/file_digest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/base/crypto.h"
#include "engine/base/file_reader.h"

namespace brisven::base {
namespace {

TEST(Sha256OfFileTest, DigestsAcrossPiecesAndFailsOnWhatCannotBeRead) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("base-digest-" + std::to_string(::getpid())))
          .string();
  // Longer than one read piece, so the digest spans pieces.
  std::string content(kReadPieceBytes + 5, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
  std::ofstream(path, std::ios::binary) << content;
  Sha256 whole;
  whole.Update(content);
  EXPECT_EQ(Sha256OfFile(path).value_or("error"), whole.FinalHex());
  std::filesystem::remove(path);

  // The device reports size zero and is not a directory, so nothing is read and the result is the
  // digest of no bytes.
  EXPECT_EQ(Sha256OfFile("/dev/null").value_or("error"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto missing = Sha256OfFile("/nonexistent/file.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error().text(),
      "failed to open file for hashing: open /nonexistent/file.pdf: no such file or directory");
  auto dir = Sha256OfFile("/tmp");
  ASSERT_FALSE(dir);
  // Searching backwards from position 0 tests for a prefix, which leaves the system's own reason
  // open.
  EXPECT_EQ(dir.error().text().rfind("failed to hash file: read /tmp: ", 0), 0u);
}

}  // namespace
}  // namespace brisven::base
