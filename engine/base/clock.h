// The wall clock and the secure random source sit behind small interfaces so
// tests can make byte-identical receipts and documents.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace brisven::base {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  // Offset of local time from UTC at `t`, in seconds east of Greenwich.
  virtual int64_t LocalOffsetSeconds(TimePoint t) const = 0;
};

// The system's clock and the process time zone.
const Clock& SystemClock();

// A clock that always reads the same instant; for tests.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint t, int64_t local_offset_seconds = 0)
      : t_(t), offset_(local_offset_seconds) {}
  TimePoint Now() const override { return t_; }
  int64_t LocalOffsetSeconds(TimePoint) const override { return offset_; }

 private:
  TimePoint t_;
  int64_t offset_;
};

// Broken-down civil time of `t` shifted by `offset_seconds`.
struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second;
  int64_t nanos;
};
CivilTime ToCivil(TimePoint t, int64_t offset_seconds);

// Builds a time point from UTC civil fields; for tests and fixtures.
TimePoint FromCivilUtc(int64_t year, int month, int day, int hour, int minute, int second,
                       int64_t nanos = 0);

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Fill(std::span<uint8_t> out) = 0;
};

// The operating system's cryptographically secure random source.
RandomSource& SystemRandom();

// A deterministic stream for tests; never for real keys.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(uint64_t seed) : state_(seed) {}
  void Fill(std::span<uint8_t> out) override;

 private:
  uint64_t state_;
};

}  // namespace brisven::base
