// The run's working file, the output path followed by ".tmp". It is made
// under a unique name beside the output, locked, and only then given its
// name, so that while a run lives its working file is never unlocked: a
// second run on the same output finds the lock held and stops without
// touching it, while a dead run's leftover (its lock died with it) is
// removed. Every rewrite keeps the lock (base::FileReplacement moves it to
// the new file before renaming it over).
#pragma once

#include <string>

#include "engine/base/error.h"
#include "engine/base/held_lock.h"

namespace brisven::pdf {

// Payload of Claim's error when another live run holds the working file.
struct OutputInUse {};

class WorkingFile {
 public:
  static base::Result<WorkingFile> Claim(const std::string& path, const std::string& output);

  WorkingFile(WorkingFile&& other) noexcept;
  WorkingFile& operator=(WorkingFile&&) = delete;
  WorkingFile(const WorkingFile&) = delete;
  WorkingFile& operator=(const WorkingFile&) = delete;
  // Removes the file while still holding its lock, then releases it.
  ~WorkingFile();

  // The file now at the working path, open for reading and writing.
  int fd() const { return lock_.fd(); }
  const std::string& path() const { return path_; }

 private:
  WorkingFile(std::string path, base::HeldLock lock, int slot)
      : path_(std::move(path)), lock_(std::move(lock)), slot_(slot) {}

  std::string path_;
  base::HeldLock lock_;
  int slot_ = -1;  // of the path's temporary record
};

}  // namespace brisven::pdf
