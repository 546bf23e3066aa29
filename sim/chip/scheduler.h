#pragma once
// The board's run in virtual time: the CPU runs uninterrupted up to the next moment at which
// something changes state by itself (a device, the far ends of the serial lines, the boot program,
// a reset, a pin drive), and each of those is brought up to date when its time has come, in the
// order they were added. A long busy wait costs no more than its instructions.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Scheduler {
 public:
  // Every this many dispatches the housekeeping runs (the lines forget old characters).
  static constexpr std::uint64_t kHousekeepingEvery = 4096;

  Scheduler(Bus& bus, Cpu& cpu) : bus_(bus), cpu_(cpu) {}

  // Sources are dispatched in the order they were added.
  void Add(Clocked& source) { sources_.push_back(&source); }
  // Called after every stretch the CPU ran (the bus log's strict stop).
  void SetAfterRun(std::function<void()> after_run) { after_run_ = std::move(after_run); }
  void SetHousekeeping(std::function<void(States)> housekeeping) { housekeeping_ = std::move(housekeeping); }

  // While held (by the boot program or a reset) the CPU does not run: time passes for the sources.
  void Hold(bool held) { held_ = held; }
  bool held() const { return held_; }

  States NextEvent() const {
    States next = kNever;
    for (const Clocked* s : sources_) next = std::min(next, s->NextEvent());
    return next;
  }

  // Brings every source whose event has come up to `now`.
  void Dispatch() {
    const States now = bus_.Now();
    for (Clocked* s : sources_) {
      if (s->NextEvent() <= now) s->Advance(now);
    }
    if (++dispatches_ % kHousekeepingEvery == 0 && housekeeping_) housekeeping_(now);
  }

  // Runs until `until`, or until `stop()` (asked before every step) says so; while a debugger holds
  // the CPU (Cpu::DebugHalted) it returns at once: no time passes.
  template <typename Stop>
  void Run(States until, Stop stop) {
    for (;;) {
      if (cpu_.DebugHalted()) return;
      if (stop()) return;
      const States now = bus_.Now();
      if (now >= until) return;
      const States next = std::min(until, NextEvent());
      if (next > now) {
        if (!held_ && cpu_.state() != Cpu::State::kStopped) {
          cpu_.RunUntil(next);  // also wakes a sleeping CPU for an interrupt that has come
          if (after_run_) after_run_();
          // Asleep until the next event, which the run may have brought forward (a timer restarted).
          if (cpu_.state() == Cpu::State::kSleeping) bus_.AdvanceTo(std::min(next, NextEvent()));
        } else {
          bus_.AdvanceTo(next);
        }
      }
      Dispatch();
    }
  }

 private:
  Bus& bus_;
  Cpu& cpu_;
  std::vector<Clocked*> sources_;
  std::function<void()> after_run_;
  std::function<void(States)> housekeeping_;
  bool held_ = true;
  std::uint64_t dispatches_ = 0;
};

}  // namespace zq::sim
