// What a batch will do: one job per document, found in a folder or read from
// a manifest, cut to a shard, and checked as a whole before any work starts.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/error.h"

namespace brisven::cmd {

struct BatchJob {
  std::string in, out, policy, receipt;
  // What --shard hashes: the path relative to --in-dir, or the manifest's "in".
  std::string shardKey;
  // How messages name the job: the relative path, or "manifest line N".
  std::string where;
};

// Every *.pdf (any case) under `in_dir`, recursively, in byte order of their
// relative paths. Directory links are not followed; a file link counts only
// when its target lies inside `in_dir`.
base::Result<std::vector<BatchJob>> JobsFromFolder(const std::string& in_dir,
                                                   const std::string& out_dir,
                                                   const std::string& receipts_dir,
                                                   const std::string& policy);

// One job per non-blank line of JSON Lines: an object with the strings "in",
// "out", "policy" and optionally "receipt" (default: out + ".receipt.json"),
// and nothing else.
base::Result<std::vector<BatchJob>> JobsFromManifest(std::istream& manifest);

// FNV-1a, 64 bits, of the key's bytes: stable across machines and releases,
// so N machines given the same arguments split the work with no coordinator.
uint64_t ShardHash(const std::string& key);
std::vector<BatchJob> TakeShard(std::vector<BatchJob> jobs, int index, int count);

// Every problem that would make two documents collide or a document destroy
// another's input or policy: outputs, receipts and working files (output +
// ".tmp") that are the same file, or that are any input or policy. "The
// same file" is the same cleaned path (folders and links resolved), or for
// an input or policy also the same device and inode. The files batch writes
// are compared by path only, so that the check is the same on every machine
// of a sharded run while the other shards write them.
// `own` are the files the batch itself writes (role, path): the summary and
// its state file, held to the same rules.
std::vector<std::string> PlanProblems(const std::vector<BatchJob>& jobs,
                                      const std::vector<std::pair<std::string, std::string>>& own);

// For the folder form: neither folder may lie inside the other.
std::vector<std::string> FolderProblems(const std::string& in_dir, const std::string& out_dir);

}  // namespace brisven::cmd
