// A directory of its own for one test, made unique under the system's
// temporary directory and removed with the object.
#pragma once

#include <string>
#include <string_view>

namespace brisven::pdfcore::testing {

class ScratchDir {
 public:
  explicit ScratchDir(std::string_view name = "pdfcore-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `file` inside the directory.
  std::string operator/(std::string_view file) const;
  // Writes `bytes` to `file` inside the directory (mode 0600); its path.
  std::string Write(std::string_view file, std::string_view bytes) const;

 private:
  std::string path_;
};

}  // namespace brisven::pdfcore::testing
