/*
 * Builds the list of jobs for a batch and looks for clashes between their files. Jobs come from a
 * recursive folder walk or from the lines of a manifest, and both sources fill the same BatchJob
 * fields, so sharding and checking need not know which was used. TakeShard keeps the jobs whose
 * key hashes to the chosen index. PlanProblems and FolderProblems compare resolved names, because
 * two spellings can lead to one file, and return messages without changing anything on disk.
 */
#include "engine/cmd/brisven-engine/batch_plan.h"

#include <dirent.h>
#include <limits.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/cmd/brisven-engine/flags.h"

namespace brisven::cmd {
namespace {

using base::Fail;

// Only the last four bytes count, so "A.PDF" matches, and so does a file named just ".pdf".
bool EndsWithPdf(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 127 would be where char is signed.
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".pdf";
}

// Empty when the path cannot be resolved, for instance because it does not exist. Callers test for
// that.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

// Expects resolved paths without a trailing slash. The separator test keeps "/a/bc" out of "/a/b":
// the prefix matches, but the next character is 'c'. The root needs its own case, since its only
// character is already the separator.
bool Inside(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          (folder == "/" || path[folder.size()] == '/'));
}

std::string Join(const std::string& a, const std::string& b) { return a + "/" + b; }

// Appends to `found` the paths relative to `root`; an empty `rel` stands for the root itself. A
// folder that cannot be opened fails the whole walk, so a batch does not quietly miss its
// documents.
base::Status Walk(const std::string& root, const std::string& real_root, const std::string& rel,
                  std::vector<std::string>& found) {
  const std::string dir = rel.empty() ? root : Join(root, rel);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Fail("cannot read folder " + dir);
  // The names are collected and the folder closed before any descent, so deep trees do not hold
  // one open folder per level.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir promises no order; sorting gives the same job order each time for the same content.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string sub = rel.empty() ? name : Join(rel, name);
    const std::string full = Join(root, sub);
    struct stat st {};
    // lstat does not follow links, so a link to a folder is not seen as a folder and cannot lead
    // the walk into a loop. An entry that vanished since the listing is skipped.
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (auto s = Walk(root, real_root, sub, found); !s) return s;
    } else if (EndsWithPdf(name)) {
      if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(full.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) continue;
        // The link's target is resolved fully before the comparison, so a chain of links or a ".."
        // in it cannot pass for a path inside the folder.
        if (!Inside(RealPath(full), real_root)) continue;
      } else if (!S_ISREG(st.st_mode)) {
        continue;
      }
      found.push_back(sub);
    }
  }
  return {};
}

// The real path of a folder that may not exist yet: that of its nearest
// existing ancestor followed by the rest.
std::string FolderRealPath(const std::string& folder) {
  std::string clean = CleanPath(folder);
  std::string rest;
  // Each turn moves the last component to `rest`. For "/data/out/x" with only "/data" present,
  // `rest` grows to "/x" and then "/out/x", and the result is the real path of "/data" plus
  // "/out/x".
  for (;;) {
    if (const std::string real = RealPath(clean); !real.empty()) return real + rest;
    const size_t slash = clean.rfind('/');
    // No slash is left and the name does not exist, so it is relative to the current folder:
    // "new/sub" becomes the current folder plus "/new/sub".
    if (slash == std::string::npos) {
      const std::string cwd = RealPath(".");
      return Join(cwd, clean) + rest;
    }
    rest = "/" + clean.substr(slash + 1) + rest;
    clean = slash == 0 ? "/" : clean.substr(0, slash);
  }
}

// A name for the file a path designates: a link's target, anything else the
// real path of its folder and its own name. It does not change while files
// come and go at that path, as they do when other shards of the same batch
// run beside this one, so it is what the files the batch writes are compared
// by.
std::string PathKey(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // The "p" keeps path keys apart from the "i" keys of InodeKey, as PlanProblems stores both in
    // one map. A link whose target cannot be resolved goes by its own name below.
    if (const std::string real = RealPath(path); !real.empty()) return "p" + real;
  }
  const std::string clean = CleanPath(path);
  const size_t slash = clean.rfind('/');
  // "x.pdf" has the folder "." and "/x.pdf" has "/"; without the special case for a slash at 0 the
  // folder would be empty.
  const std::string folder =
      slash == std::string::npos ? "." : clean.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? clean : clean.substr(slash + 1);
  return "p" + Join(FolderRealPath(folder), name);
}

// The device and inode of an existing file, which also tell hard links apart;
// empty when nothing is there.
std::string InodeKey(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link and its target get the same key.
  if (::stat(path.c_str(), &st) != 0) return {};
  return "i" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

// The relative path is repeated under each folder. For "a/b.pdf" with output folder "out" the
// receipt is "out/a/b.pdf.receipt.json", or "r/a/b.pdf.receipt.json" when the receipts folder is
// "r".
base::Result<std::vector<BatchJob>> JobsFromFolder(const std::string& in_dir,
                                                   const std::string& out_dir,
                                                   const std::string& receipts_dir,
                                                   const std::string& policy) {
  struct stat st {};
  if (::stat(in_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Fail("input folder " + in_dir + " is not a folder");
  }
  std::vector<std::string> found;
  if (auto s = Walk(in_dir, RealPath(in_dir), "", found); !s) return std::unexpected(s.error());
  std::vector<BatchJob> jobs;
  jobs.reserve(found.size());
  for (const std::string& rel : found) {
    BatchJob job;
    job.in = Join(in_dir, rel);
    job.out = Join(out_dir, rel);
    job.policy = policy;
    job.receipt = (receipts_dir.empty() ? job.out : Join(receipts_dir, rel)) + ".receipt.json";
    // The relative path, not the full one, so machines that mount the input folder at different
    // places still agree on the shards.
    job.shardKey = rel;
    job.where = rel;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Stops at the first bad line and returns no jobs then. Blank lines are skipped but still counted,
// so the number in a message is the line's real position.
base::Result<std::vector<BatchJob>> JobsFromManifest(std::istream& manifest) {
  std::vector<BatchJob> jobs;
  std::string line;
  for (size_t number = 1; std::getline(manifest, line); ++number) {
    const std::string where = "manifest line " + std::to_string(number);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    rapidjson::Document doc;
    doc.Parse(line.data(), line.size());
    if (doc.HasParseError() || !doc.IsObject()) return Fail(where + ": not a JSON object");
    BatchJob job;
    job.where = where;
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
      const std::string key(it->name.GetString(), it->name.GetStringLength());
      std::string* target = key == "in"        ? &job.in
                            : key == "out"     ? &job.out
                            : key == "policy"  ? &job.policy
                            : key == "receipt" ? &job.receipt
                                               : nullptr;
      if (target == nullptr) return Fail(where + ": unknown key \"" + key + "\"");
      // Refusing empty strings here means that a field still empty after this loop can only be a
      // missing key.
      if (!it->value.IsString() || it->value.GetStringLength() == 0) {
        return Fail(where + ": \"" + key + "\" must be a non-empty string");
      }
      *target = std::string(it->value.GetString(), it->value.GetStringLength());
    }
    for (const auto& [name, value] :
         {std::pair{"in", &job.in}, {"out", &job.out}, {"policy", &job.policy}}) {
      if (value->empty()) return Fail(where + ": missing key \"" + name + "\"");
    }
    // Must wait until all members are read, since "out" may come after the others in the object.
    if (job.receipt.empty()) job.receipt = job.out + ".receipt.json";
    job.shardKey = job.in;
    jobs.push_back(std::move(job));
  }
  // getline ends the loop both at the end of the input and on a read error. Without this test a
  // manifest cut short by an error would pass as complete.
  if (manifest.bad()) return Fail("cannot read the manifest");
  return jobs;
}

uint64_t ShardHash(const std::string& key) {
  uint64_t h = 14695981039346656037ull;
  // Bytes are taken as unsigned so that names outside ASCII hash alike whether char is signed or
  // not. The multiplication wraps modulo 2 to the 64th, which is defined for unsigned types.
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// A job belongs to exactly one shard: with a count of 5, a hash of 17 goes to index 2. Jobs with
// equal keys stay together, and the order of the kept jobs does not change. Shards can differ in
// size.
std::vector<BatchJob> TakeShard(std::vector<BatchJob> jobs, int index, int count) {
  if (count <= 1) return jobs;
  std::erase_if(jobs, [&](const BatchJob& j) {
    return ShardHash(j.shardKey) % static_cast<uint64_t>(count) != static_cast<uint64_t>(index);
  });
  return jobs;
}

// Collects all problems instead of stopping at the first. What is read is recorded for all jobs
// before any written file is checked, because the output of the first job may be the input of the
// last.
std::vector<std::string> PlanProblems(const std::vector<BatchJob>& jobs,
                                      const std::vector<std::pair<std::string, std::string>>& own) {
  std::vector<std::string> problems;
  // Files that some job reads, by path and by inode: they must never be
  // written. Nothing writes them, so their inodes stay put while the plan is
  // checked.
  std::map<std::string, std::string> read;
  auto reads = [&](const std::string& path, const std::string& what) {
    // emplace keeps the first description, so a policy shared by many jobs is named after the
    // first of them. Sharing a file that is only read is no problem.
    read.emplace(PathKey(path), what);
    if (std::string inode = InodeKey(path); !inode.empty()) read.emplace(std::move(inode), what);
  };
  for (const BatchJob& j : jobs) {
    reads(j.in, "the input of " + j.where);
    reads(j.policy, "the policy of " + j.where);
  }
  auto read_as = [&](const std::string& path) -> const std::string* {
    // The path is tried first, then the inode, which catches an output that is a hard link to an
    // input under another name.
    if (auto it = read.find(PathKey(path)); it != read.end()) return &it->second;
    if (const std::string inode = InodeKey(path); !inode.empty()) {
      if (auto it = read.find(inode); it != read.end()) return &it->second;
    }
    return nullptr;
  };
  // Files the batch writes, by path alone: other shards may be creating,
  // renaming and removing them while this plan is checked, and an inode
  // freed by one may be reused by the next.
  std::map<std::string, std::string> written;
  auto writes = [&](const std::string& path, const std::string& what) {
    if (const std::string* r = read_as(path)) problems.push_back(what + " is " + *r);
    // The first writer of a path stays in the map, and later ones are reported against it.
    if (auto [it, fresh] = written.emplace(PathKey(path), what); !fresh) {
      problems.push_back(what + " is the same file as " + it->second);
    }
  };
  for (const BatchJob& j : jobs) {
    // The working file counts as well: a job with output "a" clashes with another whose output is
    // "a.tmp".
    const std::pair<const char*, std::string> roles[] = {
        {"output", j.out}, {"receipt", j.receipt}, {"working file", j.out + ".tmp"}};
    for (const auto& [role, path] : roles) {
      writes(path, "the " + std::string(role) + " of " + j.where + " (" + path + ")");
    }
  }
  for (const auto& [role, path] : own) writes(path, "the batch's " + role + " (" + path + ")");
  return problems;
}

// The output folder may not exist yet, hence FolderRealPath. Equal folders count as inside each
// other, so they are reported by the first test.
std::vector<std::string> FolderProblems(const std::string& in_dir, const std::string& out_dir) {
  const std::string in = FolderRealPath(in_dir);
  const std::string out = FolderRealPath(out_dir);
  if (Inside(out, in))
    return {"the output folder " + out_dir + " lies inside the input folder " + in_dir};
  if (Inside(in, out))
    return {"the input folder " + in_dir + " lies inside the output folder " + out_dir};
  return {};
}

}  // namespace brisven::cmd
