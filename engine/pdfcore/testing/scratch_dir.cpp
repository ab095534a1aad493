/*
 * Ties a temporary directory's life to an object; failures to create it or write into it are
 * reported as test failures, not thrown.
 */
#include "engine/pdfcore/testing/scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/base/file_testing.h"

namespace brisven::pdfcore::testing {

ScratchDir::ScratchDir(std::string_view name) {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so the string then holds the real path.
  if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "cannot make " << tmpl;
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // With an error code, a failed removal does not throw from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::operator/(std::string_view file) const {
  return path_ + "/" + std::string(file);
}

std::string ScratchDir::Write(std::string_view file, std::string_view bytes) const {
  const std::string p = *this / file;
  auto st = base::WriteWholeFile(p, bytes, 0600);
  EXPECT_TRUE(st) << p << ": " << st.error().text();
  return p;
}

}  // namespace brisven::pdfcore::testing
