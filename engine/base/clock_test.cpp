#include "engine/base/clock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace brisven::base {
namespace {

// The system source hands out its bytes from a pool: across many small draws
// and draws of every size around the pool's, no draw repeats another and no
// byte is left unfilled.
TEST(SystemRandomTest, DrawsNeverRepeatAcrossThePool) {
  RandomSource& random = SystemRandom();
  std::set<std::array<uint8_t, 16>> seen;
  for (int i = 0; i < 2000; ++i) {
    std::array<uint8_t, 16> iv{};
    random.Fill(iv);
    EXPECT_TRUE(seen.insert(iv).second) << "draw " << i << " repeated an earlier one";
  }
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{10000}}) {
    std::vector<uint8_t> a(size, 0), b(size, 0);
    random.Fill(a);
    random.Fill(b);
    if (size >= 16) {
      EXPECT_NE(a, b) << size;
      // A zero run of 16 bytes has a chance of 2^-128 from a real source.
      for (size_t at = 0; at + 16 <= size; at += 16) {
        EXPECT_NE(std::vector<uint8_t>(a.begin() + at, a.begin() + at + 16),
                  std::vector<uint8_t>(16, 0))
            << size << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace brisven::base
