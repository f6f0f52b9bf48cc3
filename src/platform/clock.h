#pragma once
// The clock seam: the real clock, or a fixed one in tests.

#include <cstdint>

namespace tarnwick {

struct CivilTime {
  int year = 1980;
  int month = 1;      // 1 to 12
  int day = 1;        // 1 to 31
  int dayOfWeek = 2;  // 0 Sunday to 6 Saturday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  int utcOffsetMinutes = 0;  // local time minus universal time
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CivilTime Now() = 0;  // local time
  // Milliseconds from some fixed point, never going back: for spacing out
  // screen updates, not for dates.
  virtual std::int64_t Milliseconds() = 0;
};

class SystemClock final : public Clock {
 public:
  CivilTime Now() override;
  std::int64_t Milliseconds() override;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(CivilTime time) : time_(time) {}
  CivilTime Now() override { return time_; }
  void Set(CivilTime time) { time_ = time; }
  std::int64_t Milliseconds() override { return milliseconds_; }
  void Advance(std::int64_t milliseconds) { milliseconds_ += milliseconds; }

 private:
  CivilTime time_;
  std::int64_t milliseconds_ = 0;
};

}  // namespace tarnwick
