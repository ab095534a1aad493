#include "engine/base/same_file.h"

#include <sys/stat.h>

#include <tuple>

namespace brisven::base {
namespace {

// Where a path leads: the device and inode of the file it names, or of the
// nearest folder above it that exists, plus the names left below that folder.
struct Place {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string rest;
  bool operator==(const Place& o) const {
    return std::tie(dev, ino, rest) == std::tie(o.dev, o.ino, o.rest);
  }
};

bool placeOf(std::string path, Place& place) {
  std::string rest;
  for (;;) {
    struct stat st {};
    if (::stat(path.empty() ? "." : path.c_str(), &st) == 0) {
      place = Place{st.st_dev, st.st_ino, rest};
      return true;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A name that steps or stays in place cannot be looked up further up
    // without knowing where it leads; such a path is compared by text only.
    if (name.empty() || name == "." || name == "..") return false;
    rest = rest.empty() ? name : name + "/" + rest;
    if (slash == std::string::npos) {
      path.clear();
    } else {
      path.erase(slash == 0 ? 1 : slash);
    }
  }
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  Place pa, pb;
  if (!placeOf(a, pa) || !placeOf(b, pb)) return false;
  return pa == pb;
}

}  // namespace brisven::base
