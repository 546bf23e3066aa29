#pragma once
// What the timers share: the state they have seen, their next event (the earliest match that sets a
// flag not yet set), the board's wake-up when a register write brings that event forward, their
// interrupt requests, module stop, and the notices of features software selects that are not
// modelled. A timer says which flags its counters' matches set (Sources), how to bring its counters
// to the current state, how its registers set the counters up, and which requests its flags make; a
// timer with output pins also acts on its counters' matches (OnEdges) and says when it next must
// (NextOwnEvent), flag or not.

#include <algorithm>
#include <cstddef>
#include <functional>

#include "sim/chip/module_request.h"
#include "sim/chip/peripheral.h"
#include "sim/chip/timer_counter.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Ports;

class TimerDevice : public Peripheral {
 public:
  using Notice = std::function<void(const char* text)>;

  void SetWake(std::function<void(States)> wake) { wake_ = std::move(wake); }
  void SetRequest(ModuleRequest::Sink sink) { request_.SetSink(std::move(sink)); }
  void SetNotice(Notice notice) { notice_ = std::move(notice); }
  void Connect(const Wiring& wiring) final {
    SetWake(wiring.wake);
    SetRequest(wiring.request);
    SetNotice(wiring.notice);
    ports_ = wiring.ports;
  }

  // Module stop: the counters hold while stopped; the registers keep their values.
  void SetStopped(States now, bool stopped) final {
    Advance(now);
    stopped_ = stopped;
    Configure();
    Update();
  }

  void Advance(States now) final {
    if (now > now_) now_ = now;
    if (next_ > now_) return;
    CatchUp();
    Update();
  }
  States NextEvent() const final { return next_; }

 protected:
  static constexpr std::size_t kMaxSources = 9;
  // The flags that the counters' matches set (at most kMaxSources).
  virtual std::size_t Sources(MatchSource* out) = 0;
  virtual void RebaseCounters() = 0;
  // Sets the counters' clocks and clear values from the registers and the module stop.
  virtual void Configure() = 0;
  virtual void ReportRequests() = 0;
  // Acts on the count edges from the counters' bases up to now_ (before they are rebased).
  virtual void OnEdges() {}
  // The next state at which the timer acts without a flag to set (an output pin's change), or kNever.
  virtual States NextOwnEvent() const { return kNever; }

  // Sets the flags whose matches have come by now_ and moves the counters' bases there.
  void CatchUp() {
    MatchSource sources[kMaxSources];
    SetDueFlags(sources, Sources(sources), now_);
    OnEdges();
    RebaseCounters();
  }
  // Recomputes the next event and the interrupt requests; wakes the board for an earlier event.
  void Update() {
    MatchSource sources[kMaxSources];
    const States before = next_;
    next_ = std::min(NextMatch(sources, Sources(sources)), NextOwnEvent());
    ReportRequests();
    if (next_ < before && wake_) wake_(next_);
  }
  void Notify(const char* text) const {
    if (notice_) notice_(text);
  }

  States now_ = 0;
  States next_ = kNever;
  bool stopped_ = false;
  ModuleRequest request_;
  Ports* ports_ = nullptr;  // for the output pins

 private:
  std::function<void(States)> wake_;
  Notice notice_;
};

}  // namespace zq::sim
