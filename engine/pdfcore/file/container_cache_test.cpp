#include "engine/pdfcore/file/container_cache.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {
namespace {

ContainerCache::Index IndexOf(std::shared_ptr<const std::string> data) {
  auto index = std::make_shared<ObjectStreamIndex>();
  index->data = std::move(data);
  return index;
}

ContainerCache::Index IndexOfSize(size_t bytes) {
  return IndexOf(std::make_shared<const std::string>(bytes, ' '));
}

TEST(ContainerCacheTest, KeepsRecentContainersWithinItsBudget) {
  ContainerCache cache;
  EXPECT_FALSE(cache.Find(1).has_value());
  EXPECT_FALSE(cache.DecodedBefore(1));
  // Four of 640 KiB: the oldest no longer fits.
  for (uint32_t num = 1; num <= 4; ++num) cache.Put(num, IndexOfSize(640 << 10));
  EXPECT_FALSE(cache.Find(1).has_value());
  EXPECT_TRUE(cache.DecodedBefore(1));  // charged already: decoded again for free
  for (uint32_t num = 2; num <= 4; ++num) EXPECT_TRUE(cache.Find(num).value()) << num;

  // A lookup makes a container recent: the least recently used goes next.
  ASSERT_TRUE(cache.Find(2).value());
  cache.Put(5, IndexOfSize(640 << 10));
  EXPECT_TRUE(cache.Find(2).has_value());
  EXPECT_FALSE(cache.Find(3).has_value());
}

TEST(ContainerCacheTest, FailuresAndOversizedContainersStay) {
  ContainerCache cache;
  cache.Put(7, nullptr);
  auto failed = cache.Find(7);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(*failed, nullptr);
  cache.Put(8, IndexOfSize(5 << 20));  // larger than the whole budget: still the newest
  EXPECT_TRUE(cache.Find(8).value());
  cache.Put(9, IndexOfSize(16));
  EXPECT_FALSE(cache.Find(8).has_value());
  EXPECT_TRUE(cache.Find(9).value());
  EXPECT_TRUE(cache.Find(7).has_value());

  cache.Clear();
  EXPECT_FALSE(cache.Find(7).has_value());
  EXPECT_FALSE(cache.Find(9).has_value());
  EXPECT_FALSE(cache.DecodedBefore(9));
}

// A file that makes containers be decoded again and again stops the
// eviction once that work passes the document's whole decoding budget.
TEST(ContainerCacheTest, StopsEvictingOnceDecodingAgainCostsTooMuch) {
  ContainerCache cache;
  auto big = std::make_shared<const std::string>(size_t{3} << 20, ' ');
  const size_t rounds = limits::kMaxDecodedDocumentBytes / big->size() + 2;
  for (size_t round = 0; round < rounds; ++round) {
    for (uint32_t num = 1; num <= 2; ++num) {
      if (!cache.Find(num).has_value()) cache.Put(num, IndexOf(big));
    }
  }
  EXPECT_TRUE(cache.Find(1).has_value());
  EXPECT_TRUE(cache.Find(2).has_value());
}

}  // namespace
}  // namespace brisven::pdfcore
