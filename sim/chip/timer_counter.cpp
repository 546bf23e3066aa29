#include "sim/chip/timer_counter.h"

namespace zq::sim {

std::uint64_t TimerCounter::FirstClear() const {
  if (clear_ == kNoClear) return 0;
  return ((clear_ - count_) & mask_) + 1;
}

std::uint32_t TimerCounter::ValueAfter(std::uint64_t edges) const {
  const std::uint64_t clear = FirstClear();
  // Counting up (and wrapping) until the first clear, then 0..clear_ over and over.
  if (clear == 0 || edges < clear) return static_cast<std::uint32_t>((count_ + edges) & mask_);
  return static_cast<std::uint32_t>((edges - clear) % (static_cast<std::uint64_t>(clear_) + 1));
}

std::uint64_t TimerCounter::FirstMatch(std::uint32_t value, std::uint32_t mask) const {
  if (divider_ == 0) return 0;
  const std::uint64_t free_running = ((value - count_) & mask) + 1;
  const std::uint64_t clear = FirstClear();
  if (clear == 0 || free_running <= clear) return free_running;
  // After the first clear the count runs 0..clear_: the first count in it with these bits.
  return value <= clear_ ? clear + value + 1 : 0;
}

std::uint64_t TimerCounter::MatchAfter(std::uint32_t value, std::uint32_t mask, std::uint64_t after) const {
  const std::uint64_t first = FirstMatch(value, mask);
  if (first == 0 || first > after) return first;
  // From the first match on, the count comes back to the value once a cycle: 0..clear_ when it
  // clears, the whole range of the bits compared when it runs free; never when it clears below it.
  std::uint64_t period = 0;
  if (clear_ == kNoClear) {
    period = static_cast<std::uint64_t>(mask & mask_) + 1;
  } else if ((value & mask) <= clear_) {
    period = static_cast<std::uint64_t>(clear_) + 1;
  }
  if (period == 0) return 0;
  return first + ((after - first) / period + 1) * period;
}

void TimerCounter::Rebase(States now) {
  const std::uint64_t edges = Edges(now);
  count_ = ValueAfter(edges);
  base_ += edges * divider_;
  if (divider_ == 0) base_ = now;
}

void TimerCounter::SetClock(States now, States divider) {
  Rebase(now);
  if (divider == divider_) return;
  divider_ = divider;
  base_ = divider == 0 ? now : now - now % divider;
}

void TimerCounter::SetClear(States now, std::uint32_t value) {
  Rebase(now);
  clear_ = value;
}

void TimerCounter::Write(States now, std::uint32_t value) {
  Rebase(now);
  count_ = value & mask_;
}

void TimerCounter::Reset(States now) {
  count_ = 0;
  divider_ = 0;
  base_ = now;
  clear_ = kNoClear;
}

void SetDueFlags(const MatchSource* sources, std::size_t count, States now) {
  for (std::size_t i = 0; i < count; ++i) {
    const MatchSource& s = sources[i];
    if (!s.compare || (*s.flags & s.bit)) continue;
    const std::uint64_t edge = s.counter->FirstMatch(s.value, s.mask);
    if (edge != 0 && edge <= s.counter->Edges(now)) *s.flags |= s.bit;
  }
}

States NextMatch(const MatchSource* sources, std::size_t count) {
  States next = kNever;
  for (std::size_t i = 0; i < count; ++i) {
    const MatchSource& s = sources[i];
    if (!s.compare || (*s.flags & s.bit)) continue;
    const States at = s.counter->EdgeTime(s.counter->FirstMatch(s.value, s.mask));
    if (at < next) next = at;
  }
  return next;
}

}  // namespace zq::sim
