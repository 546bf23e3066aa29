#pragma once
// An up-counter of 8 or 16 bits on a prescaled internal clock, computed from elapsed states instead
// of ticked: the count at any state follows from the count at the last rebase, the divider and the
// clear value. The count clock's edges lie at the multiples of the divider (the prescaler runs from
// power-on), so starting or rewriting the counter keeps the clock's phase.
//
// A "match" of a value is the count edge that leaves it (TCNT = value until that edge): that is when
// a compare match or an overflow (leaving the all-ones value) sets its flag, and when a counter that
// clears on a match goes to 0 instead of counting on. The timers ask when a match next happens to
// schedule their next event, and how many edges have passed to set the flags that came due.

#include <cstddef>
#include <cstdint>

#include "sim/cpu/device.h"

namespace zq::sim {

class TimerCounter {
 public:
  static constexpr std::uint32_t kNoClear = 0xFFFFFFFF;

  explicit TimerCounter(std::uint32_t mask) : mask_(mask) {}

  // Stops the clock (divider 0) or runs it at one edge every `divider` states from `now` on.
  void SetClock(States now, States divider);
  // The value whose match clears the counter, or kNoClear.
  void SetClear(States now, std::uint32_t value);
  void Write(States now, std::uint32_t value);
  // Moves the base to the last count edge at or before `now`.
  void Rebase(States now);
  void Reset(States now);

  std::uint32_t Count(States now) const { return ValueAfter(Edges(now)); }
  bool Running() const { return divider_ != 0; }
  // Count edges from the base up to `now`.
  std::uint64_t Edges(States now) const { return divider_ == 0 || now < base_ ? 0 : (now - base_) / divider_; }
  // The edge (1 = the first after the base) that leaves a count whose bits under `mask` equal
  // `value`, or 0 when no edge ever does.
  std::uint64_t FirstMatch(std::uint32_t value, std::uint32_t mask) const;
  // The first such edge after edge `after` (0: FirstMatch), or 0 when none comes; for a mask that
  // covers the counter's bits, or a counter without a clear value.
  std::uint64_t MatchAfter(std::uint32_t value, std::uint32_t mask, std::uint64_t after) const;
  States EdgeTime(std::uint64_t edge) const { return edge == 0 ? kNever : base_ + edge * divider_; }

 private:
  std::uint32_t ValueAfter(std::uint64_t edges) const;
  // The edge of the first clear, or 0 without one.
  std::uint64_t FirstClear() const;

  std::uint32_t mask_;
  std::uint32_t count_ = 0;  // at base_
  States base_ = 0;
  States divider_ = 0;
  std::uint32_t clear_ = kNoClear;
};

// A flag that a counter's match sets: bit `bit` of `*flags` when the count's bits under `mask` equal
// `value` (and `compare` is on).
struct MatchSource {
  const TimerCounter* counter;
  std::uint32_t value;
  std::uint32_t mask;
  std::uint8_t* flags;
  std::uint8_t bit;
  bool compare = true;
};

// Sets the flags of the sources whose match has come by `now` (before their counters are rebased).
void SetDueFlags(const MatchSource* sources, std::size_t count, States now);
// The earliest match of a source whose flag is still clear, or kNever.
States NextMatch(const MatchSource* sources, std::size_t count);

}  // namespace zq::sim
