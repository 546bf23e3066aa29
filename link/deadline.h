#pragma once
// A point in time on the monotonic clock after which a wait gives up. Waits that are woken early
// (a signal, a spurious wake-up) ask the deadline again how long is left instead of starting over.

#include <chrono>

namespace zq::link {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(std::chrono::milliseconds timeout) : end_(Clock::now() + timeout) {}

  // Whole milliseconds left, rounded up so that a wait never ends before the deadline; 0 once it
  // has passed.
  int RemainingMs() const {
    const auto left = end_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }

 private:
  Clock::time_point end_;
};

}  // namespace zq::link
