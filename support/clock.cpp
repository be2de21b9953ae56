// The system clock and the replaceable current clock.
#include "support/clock.h"

#include <cerrno>
#include <ctime>

namespace halyard {
namespace {

class PosixClock : public Clock {
 public:
  std::uint64_t MonotonicMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
  }
  int ClockSeconds() override {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // tm_sec can be 60 in a leap second; the remainder folds that to 0, keeping the 0 to 59 range.
    return parts.tm_sec % 60;
  }
  std::uint32_t MsToNextSecond() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Truncated milliseconds run 0 to 999, so the result is never 0: 250.7 ms into the second
    // gives 750.
    return static_cast<std::uint32_t>(1000 - ts.tv_nsec / 1000000);
  }
  void SleepMs(std::uint32_t ms) override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted sleep leaves the unslept time in left, so the loop resumes it instead of
    // starting over.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

PosixClock systemClock;
Clock* current = &systemClock;

}  // namespace

Clock& SystemClock() { return systemClock; }
Clock& CurrentClock() { return *current; }
// The pointer is kept, not owned: the clock must outlive its use here.
void SetClock(Clock* clock) { current = clock ? clock : &systemClock; }

}  // namespace halyard
