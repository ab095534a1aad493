// For tests: what a replacement of `path` may have left beside it, that is
// every entry of its folder named `path`'s name followed by a dot.
#pragma once

#include <filesystem>
#include <string>

namespace brisven::base {

inline int CountTemporariesBeside(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string prefix = p.filename().string() + ".";
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(p.parent_path())) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

}  // namespace brisven::base
