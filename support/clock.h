// The clock the whole system reads: monotonic milliseconds for time-outs and waits, the wall
// clock's seconds for the status line, and sleeping. Replaceable so that tests run instantly.
#pragma once

#include <cstdint>

namespace halyard {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t MonotonicMs() = 0;  // milliseconds since an arbitrary start
  virtual int ClockSeconds() = 0;           // seconds of the wall-clock minute, 0 to 59
  // Milliseconds until ClockSeconds next changes, 1 to 1000.
  virtual std::uint32_t MsToNextSecond() { return 1000; }
  virtual void SleepMs(std::uint32_t ms) = 0;
};

Clock& SystemClock();
Clock& CurrentClock();
// Installs a clock (tests); nullptr puts the system clock back.
void SetClock(Clock* clock);

// A clock that only moves when told to or when slept on; for tests.
class ManualClock : public Clock {
 public:
  std::uint64_t MonotonicMs() override { return nowMs; }
  int ClockSeconds() override { return static_cast<int>((nowMs / 1000) % 60); }
  std::uint32_t MsToNextSecond() override { return static_cast<std::uint32_t>(1000 - nowMs % 1000); }
  void SleepMs(std::uint32_t ms) override { nowMs += ms; sleptMs += ms; }
  std::uint64_t nowMs = 0;
  std::uint64_t sleptMs = 0;
};

}  // namespace halyard
