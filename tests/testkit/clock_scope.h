// ClockScope: a clock installed for as long as the object lives; the system clock is back when it
// goes, also when the test ends early on a failed assertion.
#pragma once

#include "support/clock.h"

namespace halyard {

class ClockScope {
 public:
  explicit ClockScope(Clock& clock) { SetClock(&clock); }
  ~ClockScope() { SetClock(nullptr); }
  ClockScope(const ClockScope&) = delete;
  ClockScope& operator=(const ClockScope&) = delete;
};

}  // namespace halyard
