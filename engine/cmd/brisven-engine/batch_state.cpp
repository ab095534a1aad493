/*
 * Keeps an append-only file of JSON lines that maps receipt paths to policy digests, mirrored in a
 * map in memory. Open takes the file's lock first and then, on resume, loads the old lines into
 * the map. Lookups read the map alone, while a recorded success goes to both the stream and the
 * map. The object owns the stream, and closing it closes the descriptor and lets go of the lock.
 */
#include "engine/cmd/brisven-engine/batch_state.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/base/file.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::cmd {
namespace {

// Later lines win, since each record overwrites the entry for its receipt: a first line giving
// a.json digest 1 and a later one giving it 2 leave 2.
std::map<std::string, std::string> ReadLines(std::FILE* file) {
  std::map<std::string, std::string> recorded;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t n;
  while ((n = ::getline(&line, &capacity, file)) > 0) {
    rapidjson::Document doc;
    doc.Parse(line, static_cast<size_t>(n));
    // A line cut short by an interruption is simply not a record.
    if (doc.HasParseError() || !doc.IsObject()) continue;
    auto receipt = doc.FindMember("receipt");
    auto digest = doc.FindMember("policy_sha256");
    if (receipt == doc.MemberEnd() || digest == doc.MemberEnd() || !receipt->value.IsString() ||
        !digest->value.IsString()) {
      continue;
    }
    recorded[receipt->value.GetString()] = digest->value.GetString();
  }
  ::free(line);
  return recorded;
}

}  // namespace

base::Result<BatchState> BatchState::Open(const std::string& path, bool resume) {
  // Appended to as documents succeed, so it cannot go through a replacement;
  // instead it is never opened through a link or as anything but a regular
  // file, and one batch at a time holds it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return base::Fail(base::SystemError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail("open " + path + ": not a regular file");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return base::Fail("open " + path + ": another batch is using this state file");
  }
  // Emptied only once the lock is held, so a batch turned away above cannot wipe the records of
  // the one that is running.
  if (!resume && ::ftruncate(fd, 0) != 0) {
    // Saved first because close may change errno.
    const int err = errno;
    ::close(fd);
    return base::Fail(base::SystemError("truncate", path, err));
  }
  std::FILE* file = ::fdopen(fd, "a+");
  if (file == nullptr) {
    const int err = errno;
    ::close(fd);
    return base::Fail(base::SystemError("open", path, err));
  }
  std::map<std::string, std::string> recorded;
  if (resume) {
    // Reading must start at the first line; writes still land at the end because the descriptor is
    // in append mode.
    std::rewind(file);
    recorded = ReadLines(file);
  }
  return BatchState(file, std::move(recorded));
}

// Leaves the source with a null stream, so its destructor does not close the one now owned here.
BatchState::BatchState(BatchState&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), recorded_(std::move(other.recorded_)) {}

BatchState::~BatchState() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string BatchState::PolicyDigestFor(const std::string& receipt) const {
  auto it = recorded_.find(receipt);
  return it == recorded_.end() ? std::string() : it->second;
}

void BatchState::RecordSuccess(const std::string& receipt, const std::string& policy_sha256) {
  const std::string line = "{\"receipt\": " + receipt::JsonString(receipt) +
                           ", \"policy_sha256\": " + receipt::JsonString(policy_sha256) + "}\n";
  (void)std::fwrite(line.data(), 1, line.size(), file_);
  (void)std::fflush(file_);
  // Lets PolicyDigestFor see this run's successes without reading the file again.
  recorded_[receipt] = policy_sha256;
}

}  // namespace brisven::cmd
