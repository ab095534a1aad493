#include "engine/base/clock.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace brisven::base {
namespace {

class RealClock final : public Clock {
 public:
  TimePoint Now() const override {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  }
  int64_t LocalOffsetSeconds(TimePoint t) const override {
    const time_t secs =
        static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
    struct tm local {};
    if (localtime_r(&secs, &local) == nullptr) return 0;
    return local.tm_gmtoff;
  }
};

// The kernel's source, drawn a page at a time: encryption asks for a fresh
// 16-byte vector for every string and stream, and one system call each would
// cost more than the encryption of most of them. Bytes are wiped from the
// pool as they are handed out, so none is given twice or kept after use.
class OsRandom final : public RandomSource {
 public:
  void Fill(std::span<uint8_t> out) override {
    if (out.size() >= sizeof pool_) {
      Draw(out);
      return;
    }
    while (!out.empty()) {
      if (used_ == sizeof pool_) {
        Draw(pool_);
        used_ = 0;
      }
      const size_t n = std::min(out.size(), sizeof pool_ - used_);
      std::memcpy(out.data(), pool_ + used_, n);
      explicit_bzero(pool_ + used_, n);
      used_ += n;
      out = out.subspan(n);
    }
  }

 private:
  static void Draw(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Without a secure source no key, password or identifier can be made
        // safely; stopping is better than producing guessable secrets.
        std::fputs("fatal: secure random source unavailable\n", stderr);
        std::_Exit(70);
      }
      done += static_cast<size_t>(n);
    }
  }

  uint8_t pool_[4096] = {};
  size_t used_ = sizeof pool_;
};

// Days since 1970-01-01 to civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

const Clock& SystemClock() {
  static const RealClock clock;
  return clock;
}

RandomSource& SystemRandom() {
  static OsRandom random;
  return random;
}

void SeededRandom::Fill(std::span<uint8_t> out) {
  for (auto& b : out) {
    // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    b = static_cast<uint8_t>(z ^ (z >> 31));
  }
}

CivilTime ToCivil(TimePoint t, int64_t offset_seconds) {
  const int64_t ns = t.time_since_epoch().count();
  int64_t secs = ns / 1'000'000'000;
  int64_t nanos = ns % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  secs += offset_seconds;
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  CivilTime c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem % 3600 / 60);
  c.second = static_cast<int>(rem % 60);
  c.nanos = nanos;
  return c;
}

TimePoint FromCivilUtc(int64_t year, int month, int day, int hour, int minute, int second,
                       int64_t nanos) {
  const int64_t secs = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return TimePoint(std::chrono::nanoseconds(secs * 1'000'000'000 + nanos));
}

}  // namespace brisven::base
