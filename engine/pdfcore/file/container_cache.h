// Decoded object streams, the most recently used kept within a byte budget.
//
// A file of many small objects in object streams decodes to several times
// its size; holding every container decoded until the document closes made
// the reader's memory grow with that. Containers are used in runs (their
// members are numbered together), so a few recent ones serve nearly every
// lookup and an evicted one is decoded again when needed. Decoding again
// costs time, not budget: the document's decoding budget is charged once
// per container. Should a file make the reader decode again more than its
// whole budget, the cache stops evicting, which bounds the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/pdfcore/file/object_stream.h"

namespace brisven::pdfcore {

class ContainerCache {
 public:
  using Index = std::shared_ptr<const ObjectStreamIndex>;

  // The index of container `num`: null when it cannot be decoded; nullopt
  // when it is not held (never decoded, or evicted).
  std::optional<Index> Find(uint32_t num);
  // Whether container `num` was decoded before (and so charged).
  bool DecodedBefore(uint32_t num) const { return decoded_.count(num) != 0; }
  // Holds the outcome of decoding container `num` (null when it cannot be).
  void Put(uint32_t num, Index index);
  void Clear();

 private:
  static constexpr size_t kHeldBytes = size_t{2} << 20;

  struct Held {
    uint32_t num;
    Index index;
  };
  void Evict();

  std::list<Held> recent_;  // most recently used first
  std::unordered_map<uint32_t, std::list<Held>::iterator> held_;
  std::unordered_set<uint32_t> failed_;
  std::unordered_set<uint32_t> decoded_;
  size_t held_bytes_ = 0;
  size_t decoded_again_bytes_ = 0;
};

}  // namespace brisven::pdfcore
