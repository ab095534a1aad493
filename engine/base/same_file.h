// Whether two paths name the same file.
#pragma once

#include <string>

namespace brisven::base {

// True when `a` and `b` are the same text (both already cleaned by the
// caller) or name the same file: the same device and inode, so that symbolic
// and hard links count. A path that does not exist yet names the file it would
// create: the nearest folder above it that exists (by device and inode) plus
// the names below that folder, so `out.pdf` and `/cwd/out.pdf`, or a name
// reached through a linked folder, match before either file is made.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace brisven::base
