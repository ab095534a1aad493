// Whether two paths name the same file.
#pragma once

#include <string>

namespace brisven::base {

// True when `a` and `b` are the same text (both already cleaned by the
// caller) or name the same existing file: the same device and inode, so that
// symbolic and hard links count. Paths that do not exist compare by text only.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace brisven::base
