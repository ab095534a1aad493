/*
 * Keeps usable containers in a list ordered by use, with a map from number to list position; the
 * two must change together, and the byte count with them.
 */
#include "engine/pdfcore/file/container_cache.h"

#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {

std::optional<ContainerCache::Index> ContainerCache::Find(uint32_t num) {
  if (failed_.count(num) != 0) return Index();
  auto it = held_.find(num);
  if (it == held_.end()) return std::nullopt;
  // Splicing moves the node without invalidating its iterator, so the one stored in held_ stays
  // good.
  recent_.splice(recent_.begin(), recent_, it->second);
  return it->second->index;
}

void ContainerCache::Put(uint32_t num, Index index) {
  if (!index) {
    failed_.insert(num);
    return;
  }
  const size_t size = index->data->size();
  // The insert fails for a number seen before, so only repeated decoding adds to this count.
  if (!decoded_.insert(num).second) decoded_again_bytes_ += size;
  if (auto it = held_.find(num); it != held_.end()) {
    held_bytes_ -= it->second->index->data->size();
    recent_.erase(it->second);
    held_.erase(it);
  }
  recent_.push_front(Held{num, std::move(index)});
  held_[num] = recent_.begin();
  held_bytes_ += size;
  Evict();
}

void ContainerCache::Evict() {
  if (decoded_again_bytes_ > limits::kMaxDecodedDocumentBytes) return;
  // The newest stays whatever its size.
  while (held_bytes_ > kHeldBytes && recent_.size() > 1) {
    // This refers into the list, so it must be used before the pop.
    const Held& last = recent_.back();
    held_bytes_ -= last.index->data->size();
    held_.erase(last.num);
    recent_.pop_back();
  }
}

void ContainerCache::Clear() {
  recent_.clear();
  held_.clear();
  failed_.clear();
  decoded_.clear();
  held_bytes_ = 0;
  decoded_again_bytes_ = 0;
}

}  // namespace brisven::pdfcore
