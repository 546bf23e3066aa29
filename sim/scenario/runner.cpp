/*
 * Plays a scenario against a simulated board, step by step, and records what each step saw. A
 * Runner hands each step to Execute and stops at the first that does not pass. Steps that wait go
 * through Wait, which runs the board in slices and checks for the awaited event, a fail text, a
 * stop request, the firmware's end and the deadline. Serial output flows through TakeSerial into
 * Received, pin changes arrive through OnPin, and both leave their findings in members that the
 * wait conditions read.
 */
#include "sim/scenario/runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "sim/chip/interrupt_controller.h"
#include "sim/chip/ports.h"
#include "sim/chip/sci.h"
#include "sim/chip/serial_host.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"
#include "sim/scenario/text_format.h"

namespace zq::sim::scenario {
namespace {

// The messages of the steps. "%s" after "waited" is a duration ("200 ms").
constexpr const char* kStepFailed = "step %d (%s) at %.6f s: %s";
constexpr const char* kFailTextSeen = "fail text %s arrived on SCI1 at %.6f s, during step %d (%s)";
constexpr const char* kStoppedDuring = "stopped at %.6f s, during step %d (%s)";
constexpr const char* kWaitedSerial = "waited %s for %s on %s; saw %s";
constexpr const char* kFoundSerial = "found %s on %s after %s";
constexpr const char* kWaitedPin = "waited %s for %s at %c; it stayed at %c";
constexpr const char* kPinReached = "%s at %c after %s";
constexpr const char* kPinExpected = "expected %s at %c; saw %c (since %.6f s)";
constexpr const char* kPinAsExpected = "%s at %c";
constexpr const char* kPinSet = "%s driven %s";
constexpr const char* kPinSetOnOutput =
    "%s driven %s; it is an output of the chip, so its level shows once it is an input";
constexpr const char* kAnalogSet = "%s at %.4f V";
constexpr const char* kWrote = "sent %s on %s";
constexpr const char* kDelayed = "waited %s";
constexpr const char* kResetDone = "the chip was reset (RES); the firmware starts again";
constexpr const char* kMemoryExpected = "expected %s at 0x%06X; saw %s";
constexpr const char* kMemoryUnreadable = "expected %s at 0x%06X; 0x%06X is not memory that can be read";
constexpr const char* kMemoryAsExpected = "%s at 0x%06X";
constexpr const char* kWaitedEdges = "waited %s for %d edges of %s; saw %d";
constexpr const char* kPeriodOff = "expected a period of %s +- %s on %s; cycle %d of %d lasted %s";
constexpr const char* kPeriodIsHalf =
    " (each level lasts the period: a cycle is a high and a low time, from an edge to the next edge of the same "
    "direction)";
constexpr const char* kPeriodHeld = "%d cycles of %s on %s from %s to %s";
constexpr const char* kFirmwareEnded = "the firmware ended before: %s";
constexpr const char* kScenarioTimeout = " (the scenario's time-out of %s ran out)";
constexpr const char* kRanToEnd = "ran %s; %s";
constexpr const char* kRanToTheEnd = "the firmware came to its end";
constexpr const char* kRanUntilTime = "the time is up";
constexpr const char* kCpuStopped = "the CPU stopped: %s";
constexpr const char* kHaltedForGood = "the firmware halted with interrupts masked (a branch to itself at 0x%06X)";
constexpr const char* kAsleepForGood = "the firmware went to sleep with nothing to wake it (SLEEP before 0x%06X)";

// How often a wait looks at the board between the events it waits for (a firmware that halts
// runs no event at all).
constexpr double kLookSeconds = 0.010;

// A duration as messages show it: "200 ms", "1.5 s", "100 us", "12.345 ms".
std::string Duration(States states, double clock_hz) {
  // The unit is picked by size: 4,000,000 states at 20 MHz are 0.2 s and show as "200 ms". %g
  // keeps six significant digits, so a longer value is rounded.
  const double s = static_cast<double>(states) / clock_hz;
  if (s >= 1.0) return Format("%g s", s);
  if (s >= 1e-3) return Format("%g ms", s * 1e3);
  return Format("%g us", s * 1e6);
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) text += Format(text.empty() ? "%02X" : " %02X", b);
  return text;
}

// Relies on the values of PinLevel being the very characters that Step::level holds; WaitPin casts
// the other way.
char LevelChar(PinLevel level) { return static_cast<char>(level); }

// Unmet turns the ends other than kMet into outcomes for steps that look for something. kDelay and
// kRunToEnd judge the end themselves, since reaching the deadline can be a pass for them.
enum class WaitEnd { kMet, kDeadline, kFailText, kFirmwareEnded, kStopped };

// Carries out one run and listens to the board's ports as long as it lives. It keeps references to
// the board, scenario and options, which must outlive it; the step results point into the
// scenario, which must outlive them too.
class Runner final : public PinListener {
 public:
  Runner(Board& board, const Scenario& scenario, const RunOptions& options)
      : board_(board), scenario_(scenario), options_(options), clock_(board.clock_hz()) {
    result_.clock_hz = clock_;
    // Without a slice from the options, 0.010 s is used: 200,000 states at 20 MHz.
    slice_ = options.slice > 0 ? options.slice : static_cast<States>(std::llround(kLookSeconds * clock_));
    board_.ports().AddListener(this);
    board_.SetHostFollowsChip(true);
    board_.sci0_host().Follow(&board_.sci0());
  }
  ~Runner() override {
    // The ports still refer to this object, so it has to be taken off the list before it is gone.
    board_.ports().RemoveListener(this);
    board_.SetHostFollowsChip(false);
    board_.sci0_host().Follow(nullptr);
  }

  RunResult Run() {
    start_ = board_.Now();
    scenario_end_ = start_ + scenario_.timeout;
    for (std::size_t i = 0; i < scenario_.steps.size(); ++i) {
      const Step& step = scenario_.steps[i];
      StepResult r;
      r.number = static_cast<int>(i) + 1;
      r.step = &step;
      r.start = board_.Now() - start_;
      const Outcome outcome = Execute(step, &r.message);
      r.end = board_.Now() - start_;
      r.ok = outcome == Outcome::kPassed;
      if (!r.ok) {
        // Written only here: a run whose steps all pass keeps the outcome that RunResult starts
        // with.
        result_.outcome = outcome;
        result_.failed_step = r.number;
        const double at = result_.Seconds(r.end);
        // Execute leaves the message empty for a fail text and for a stop, so one text is made
        // here for both step and run. Other failures keep the step's own message.
        if (outcome == Outcome::kFailText) {
          result_.message = Format(kFailTextSeen, Shown(fail_text_seen_).c_str(), at, r.number, step.source.c_str());
          r.message = result_.message;
        } else if (outcome == Outcome::kStopped) {
          result_.message = Format(kStoppedDuring, at, r.number, step.source.c_str());
          r.message = result_.message;
        } else {
          result_.message = Format(kStepFailed, r.number, step.source.c_str(), at, r.message.c_str());
        }
      }
      // Stored first, so the observer gets the element in the result. A later push_back may move
      // it, so the observer must not keep the reference.
      result_.steps.push_back(r);
      if (options_.observer != nullptr) options_.observer->OnStepEnd(result_.steps.back());
      if (!r.ok) break;
    }
    result_.end = board_.Now() - start_;
    // Copied into a string, since LastLine returns a view into the output that is moved out next.
    // That move also limits a Runner to one call of Run.
    result_.last_line = std::string(LastLine(result_.output[0]));
    return std::move(result_);
  }

  void OnPin(int pin, PinLevel level, States at) override {
    // Noted for every pin, ahead of the filter below, because kExpectPin reports the last change
    // of pins that nobody watched.
    last_change_[static_cast<std::size_t>(pin)] = at;
    if (pin != watched_pin_) return;
    if (counting_edges_) {
      // Floating is no level to compare with, so the one before it is kept: 1, floating, 0 counts
      // one edge, and 1, floating, 1 counts none.
      if (level == PinLevel::kFloating) return;
      if (last_level_ != PinLevel::kFloating && level != last_level_) edges_.push_back(at);
      last_level_ = level;
      // Asks the board's run to end now, so that Wait looks again at once instead of at the end of
      // the slice.
      if (static_cast<int>(edges_.size()) >= edges_wanted_) board_.bus().EndRunBy(board_.Now());
    } else if (level == wanted_level_) {
      // A short pulse could be over again by the end of the slice, so the level is looked at while
      // it lasts.
      board_.bus().EndRunBy(board_.Now());
    }
  }

 private:
  std::string Took(States states) const { return Duration(states, clock_); }
  // How long a wait that ended at `deadline` (or earlier, when the firmware ended) waited.
  std::string Waited(States begin, States deadline) const { return Took(std::min(board_.Now(), deadline) - begin); }

  // Returns the outcome of the step and fills `message`, except for kFailText and kStopped, whose
  // texts Run writes. Each case returns, so the line after the switch is reached only by a kind
  // outside the enumerators.
  Outcome Execute(const Step& step, std::string* message) {
    using K = Step::Kind;
    switch (step.kind) {
      case K::kWaitSerial: return WaitSerial(step, message);
      case K::kWriteSerial: {
        // The step passes without waiting for the firmware to read the bytes; a later step has to
        // look for the reaction.
        for (char c : step.text) {
          const auto byte = static_cast<std::uint8_t>(c);
          if (step.channel == Channel::kSci1) {
            board_.HostSend(byte, 0);
          } else {
            board_.sci0_host().Send(board_.Now(), byte);
          }
        }
        *message = Format(kWrote, Shown(step.text).c_str(), ChannelName(step.channel).data());
        return Outcome::kPassed;
      }
      case K::kSetPin: {
        const bool high = step.level == '1';
        // Comes before Drive, so the interrupt controller already has this setting when the level
        // changes.
        if (step.pin == Ports::kNmiPin) board_.interrupts().SetNmiSource(true);
        const bool shows = board_.ports().Drive(step.pin, high, board_.Now());
        *message = Format(shows ? kPinSet : kPinSetOnOutput, Ports::Name(step.pin).c_str(), high ? "high" : "low");
        return Outcome::kPassed;
      }
      case K::kSetAnalog: {
        PinDrive drive = step.analog;
        drive.pin = step.pin;
        *message = Format(kAnalogSet, Ports::Name(step.pin).c_str(), board_.DriveAnalog(drive));
        return Outcome::kPassed;
      }
      case K::kDelay: {
        const States begin = board_.Now();
        const States until = begin + step.duration;
        // The condition never holds and the firmware's end does not count, so a halted or sleeping
        // chip lets the time pass; a faulted CPU still ends the delay.
        const WaitEnd end = Wait(
            std::min(until, scenario_end_), [] { return false; }, false);
        if (end == WaitEnd::kFailText) return Outcome::kFailText;
        if (end == WaitEnd::kStopped) return Outcome::kStopped;
        if (end == WaitEnd::kFirmwareEnded) {
          *message = CpuStopped();
          return Outcome::kFailed;
        }
        // True when the scenario's end came first: a 500 ms delay started 300 ms before it waits
        // 300 ms and counts as timed out.
        if (board_.Now() < until) {
          *message = Format(kDelayed, Waited(begin, std::min(until, scenario_end_)).c_str()) + ScenarioTimeoutNote();
          return Outcome::kTimedOut;
        }
        *message = Format(kDelayed, Took(step.duration).c_str());
        return Outcome::kPassed;
      }
      case K::kWaitPin: return WaitPin(step, message);
      case K::kExpectPin: {
        const char saw = LevelChar(board_.ports().Level(step.pin));
        const std::string name = Ports::Name(step.pin);
        if (saw == step.level) {
          *message = Format(kPinAsExpected, name.c_str(), saw);
          return Outcome::kPassed;
        }
        *message = Format(kPinExpected, name.c_str(), step.level, saw, SinceStart(LastChange(step.pin)));
        return Outcome::kFailed;
      }
      case K::kExpectPeriod: return ExpectPeriod(step, message);
      case K::kReset:
        board_.PowerOnUserMode();
        // What the firmware sent before is from its earlier run: the waits look after it.
        TakeSerial();
        // TakeSerial has to come first, or characters that had already arrived would land behind
        // these marks and could satisfy a later wait. The older output stays in the result.
        for (std::size_t ch = 0; ch < 2; ++ch) matched_[ch] = result_.output[ch].size();
        *message = kResetDone;
        return Outcome::kPassed;
      case K::kExpectMemory: {
        std::vector<std::uint8_t> saw;
        // Stops at the first unreadable byte: with 4 bytes at 0x001000 and the third unreadable,
        // the message names 0x001002. An empty list passes without a read.
        for (std::size_t i = 0; i < step.bytes.size(); ++i) {
          std::uint8_t b = 0;
          const Address a = step.address + static_cast<Address>(i);
          if (!board_.bus().Peek8(a, &b)) {
            *message = Format(kMemoryUnreadable, HexBytes(step.bytes).c_str(), static_cast<unsigned>(step.address),
                              static_cast<unsigned>(a));
            return Outcome::kFailed;
          }
          saw.push_back(b);
        }
        if (saw == step.bytes) {
          *message = Format(kMemoryAsExpected, HexBytes(saw).c_str(), static_cast<unsigned>(step.address));
          return Outcome::kPassed;
        }
        *message = Format(kMemoryExpected, HexBytes(step.bytes).c_str(), static_cast<unsigned>(step.address),
                          HexBytes(saw).c_str());
        return Outcome::kFailed;
      }
      case K::kRunToEnd: {
        const States begin = board_.Now();
        const WaitEnd end = Wait(
            scenario_end_, [] { return false; }, true);
        if (end == WaitEnd::kFailText) return Outcome::kFailText;
        if (end == WaitEnd::kStopped) return Outcome::kStopped;
        // Only a fault fails this step. A halt or a sleep with no way out is the end it runs for,
        // and reaching the scenario's end is a pass as well.
        if (end == WaitEnd::kFirmwareEnded && board_.StopState() == BoardStop::kFault) {
          *message = CpuStopped();
          return Outcome::kFailed;
        }
        *message = Format(kRanToEnd, Took(board_.Now() - begin).c_str(),
                          end == WaitEnd::kFirmwareEnded ? kRanToTheEnd : kRanUntilTime);
        return Outcome::kPassed;
      }
    }
    return Outcome::kFailed;
  }

  Outcome WaitSerial(const Step& step, std::string* message) {
    const auto ch = static_cast<std::size_t>(step.channel);
    const States begin = board_.Now();
    std::size_t found = std::string::npos;
    std::size_t looked = 0;  // the output's length at the last look
    auto met = [&] {
      const std::string& out = result_.output[ch];
      // The board's run calls this again and again, so it keeps a match once found and skips the
      // search when no character has come in.
      if (found != std::string::npos || out.size() == looked) return found != std::string::npos;
      // Only where the text could end in what has arrived since the last look.
      const std::size_t overlap = looked >= step.text.size() ? looked - step.text.size() + 1 : 0;
      // For a text of 5 characters and 12 looked at, the overlap is 12 - 5 + 1 = 8: a match from 7
      // would end inside the old part. Starting no earlier than matched_ keeps the text of an
      // earlier wait from matching twice.
      found = out.find(step.text, std::max(matched_[ch], overlap));
      looked = out.size();
      return found != std::string::npos;
    };
    const States deadline = Deadline(step);
    const WaitEnd end = Wait(deadline, met, true);
    const char* channel = ChannelName(step.channel).data();
    if (end == WaitEnd::kMet) {
      // Only a match moves the mark. In "OK1 OK2" a wait for "OK" leaves it at 2, and a second one
      // finds the "OK" at 4.
      matched_[ch] = found + step.text.size();
      *message = Format(kFoundSerial, Shown(step.text).c_str(), channel, Took(board_.Now() - begin).c_str());
      return Outcome::kPassed;
    }
    return Unmet(end, deadline,
                 Format(kWaitedSerial, Waited(begin, deadline).c_str(), Shown(step.text).c_str(), channel,
                        Shown(std::string_view(result_.output[ch]).substr(matched_[ch])).c_str()),
                 message);
  }

  Outcome WaitPin(const Step& step, std::string* message) {
    const States begin = board_.Now();
    const std::string name = Ports::Name(step.pin);
    // Both members must be set before Wait, since OnPin reads them while the board runs. A pin
    // already at the level passes at once, as Wait tests the condition first.
    watched_pin_ = step.pin;
    wanted_level_ = static_cast<PinLevel>(step.level);
    const States deadline = Deadline(step);
    const WaitEnd end = Wait(
        deadline, [&] { return board_.ports().Level(step.pin) == wanted_level_; }, true);
    // Back to none, or later changes of this pin could cut short the runs of other waits.
    watched_pin_ = -1;
    if (end == WaitEnd::kMet) {
      *message = Format(kPinReached, name.c_str(), step.level, Took(board_.Now() - begin).c_str());
      return Outcome::kPassed;
    }
    const char saw = LevelChar(board_.ports().Level(step.pin));
    return Unmet(end, deadline, Format(kWaitedPin, Waited(begin, deadline).c_str(), name.c_str(), step.level, saw),
                 message);
  }

  Outcome ExpectPeriod(const Step& step, std::string* message) {
    const States begin = board_.Now();
    const std::string name = Ports::Name(step.pin);
    watched_pin_ = step.pin;
    counting_edges_ = true;
    // Stale edges from an earlier step of this kind could meet the count before the board runs.
    edges_.clear();
    edges_wanted_ = step.edges;
    last_level_ = board_.ports().Level(step.pin);
    const States deadline = Deadline(step);
    const WaitEnd end = Wait(
        deadline, [&] { return static_cast<int>(edges_.size()) >= step.edges; }, true);
    watched_pin_ = -1;
    counting_edges_ = false;
    if (end != WaitEnd::kMet) {
      return Unmet(end, deadline,
                   Format(kWaitedEdges, Waited(begin, deadline).c_str(), step.edges, name.c_str(),
                          static_cast<int>(edges_.size())),
                   message);
    }
    // A cycle runs from an edge to the next edge of the same direction.
    const States allowed = step.tolerance_states.value_or(
        static_cast<States>(std::llround(static_cast<double>(step.period) * step.tolerance)));
    // Cycles overlap, as one starts at each edge that has two more behind it: 6 edges give 4
    // cycles, 0 to 2, 1 to 3, 2 to 4 and 3 to 5.
    const int cycles = step.edges - 2;
    for (int c = 0; c < cycles; ++c) {
      const States length = edges_[static_cast<std::size_t>(c) + 2] - edges_[static_cast<std::size_t>(c)];
      // The smaller is taken from the larger, so the difference cannot wrap if States is unsigned.
      // With a period of 1000 and 50 allowed, 1040 is off by 40 and holds, 940 is off by 60 and
      // fails.
      const States off = length > step.period ? length - step.period : step.period - length;
      if (off > allowed) {
        *message = Format(kPeriodOff, Took(step.period).c_str(), Took(allowed).c_str(), name.c_str(), c + 1, cycles,
                          Took(length).c_str());
        // A pin that toggles every 1000 states has cycles of 2000 and fails a period of 1000, yet
        // each gap between edges is 1000, so the hint is added.
        if (EachLevelLasts(step.period, allowed)) *message += kPeriodIsHalf;
        return Outcome::kFailed;
      }
    }
    *message = Format(kPeriodHeld, cycles, Took(step.period).c_str(), name.c_str(),
                      Took(edges_.front() - start_).c_str(), Took(edges_.back() - start_).c_str());
    return Outcome::kPassed;
  }

  // Whether every time between two edges seen is `period` within `allowed` (a square wave whose
  // half cycle was given as its period).
  bool EachLevelLasts(States period, States allowed) const {
    for (std::size_t i = 0; i + 1 < edges_.size(); ++i) {
      const States length = edges_[i + 1] - edges_[i];
      if ((length > period ? length - period : period - length) > allowed) return false;
    }
    return true;
  }

  // The outcome of a wait that ended without what it waited for; `what` says what it waited for
  // and what it saw.
  Outcome Unmet(WaitEnd end, States deadline, const std::string& what, std::string* message) const {
    // A fail text or a stop leaves `message` alone, as Run words both. The callers come here only
    // for ends other than kMet.
    switch (end) {
      case WaitEnd::kFailText: return Outcome::kFailText;
      case WaitEnd::kStopped: return Outcome::kStopped;
      case WaitEnd::kFirmwareEnded:
        *message = Format(kFirmwareEnded, EndedText().c_str()) + "; " + what;
        return Outcome::kFailed;
      case WaitEnd::kMet:
      case WaitEnd::kDeadline: break;
    }
    *message = what + TimeoutNote(deadline);
    return Outcome::kTimedOut;
  }

  States Deadline(const Step& step) const {
    // The step's own time counts from now, so callers ask for this right before the wait. It is
    // capped by the scenario: 500 ms with 100 ms left gives 100 ms.
    return step.timeout ? std::min(scenario_end_, board_.Now() + *step.timeout) : scenario_end_;
  }

  std::string ScenarioTimeoutNote() const { return Format(kScenarioTimeout, Took(scenario_.timeout).c_str()); }
  std::string TimeoutNote(States deadline) const {
    return deadline == scenario_end_ ? ScenarioTimeoutNote() : std::string();
  }

  // Runs the board until `met` holds, `deadline` comes, a fail text arrives or (with
  // `end_counts`) the firmware has come to an end for good; a CPU that stops always ends the wait.
  WaitEnd Wait(States deadline, const std::function<bool()>& met, bool end_counts) {
    for (;;) {
      TakeSerial();
      // Ahead of met(), so a fail text wins even when the awaited event has come too. Both are
      // judged on what TakeSerial has just collected.
      if (!fail_text_seen_.empty()) return WaitEnd::kFailText;
      if (options_.stopped && options_.stopped()) return WaitEnd::kStopped;
      // Ahead of the firmware's end and the deadline, so a last line printed just before a halt,
      // or an event right at the deadline, still counts.
      if (met()) return WaitEnd::kMet;
      const BoardStop stop = FirmwareStop();
      if (stop == BoardStop::kFault || (end_counts && stop != BoardStop::kRunning)) return WaitEnd::kFirmwareEnded;
      if (board_.Now() >= deadline) return WaitEnd::kDeadline;
      // Stop requests and the firmware's end are looked at between runs of the board, so the slice
      // limits how much simulated time passes before they are noticed.
      const States until = std::min(deadline, board_.Now() + slice_);
      // A CPU that stops during the run ends it, to be looked at; one stopped before lets time pass.
      const bool was_stopped = board_.cpu().state() == Cpu::State::kStopped;
      // The condition is tested during the run and can end it early. It has to take the serial
      // characters itself, or a text would be noticed only at the end of the slice.
      board_.RunUntil(until, [&] {
        TakeSerial();
        return !fail_text_seen_.empty() || met() || (!was_stopped && board_.cpu().state() == Cpu::State::kStopped);
      });
      if (board_.Now() >= until && options_.observer != nullptr) options_.observer->OnSlice();
    }
  }

  // Whether the firmware has come to an end that nothing but a reset can change, once the lines
  // are quiet: a CPU that stopped, a SLEEP nothing can end, a branch to itself with interrupts
  // masked.
  BoardStop FirmwareStop() const {
    const BoardStop stop = board_.StopState();
    if (stop == BoardStop::kRunning) return stop;
    if (stop == BoardStop::kHalted && !(board_.cpu().Ccr() & Cpu::kFlagI)) return BoardStop::kRunning;
    const double now = static_cast<double>(board_.Now());
    // Characters still being sent, or on their way to the chip, keep the wait going; ending it now
    // could lose the last output. A fault is reported without waiting for this.
    const bool quiet = board_.sci().TransmitIdleAt() <= now && board_.sci0().TransmitIdleAt() <= now &&
                       board_.NextHostArrival() == kNever && board_.sci0_host().NextArrival() == kNever;
    return quiet || stop == BoardStop::kFault ? stop : BoardStop::kRunning;
  }

  std::string EndedText() const {
    const unsigned pc = board_.cpu().Pc();
    switch (board_.StopState()) {
      case BoardStop::kFault: return Format(kCpuStopped, board_.StopReason().c_str());
      case BoardStop::kAsleepForGood: return Format(kAsleepForGood, pc);
      case BoardStop::kHalted: return Format(kHaltedForGood, pc);
      case BoardStop::kRunning: break;
    }
    return {};
  }
  std::string CpuStopped() const { return Format(kCpuStopped, board_.StopReason().c_str()); }

  // Takes the characters that have arrived on both channels, and looks for the fail texts.
  void TakeSerial() {
    while (const auto byte = board_.HostPoll()) Received(Channel::kSci1, *byte);
    while (const auto byte = board_.sci0_host().Poll()) Received(Channel::kSci0, *byte);
  }

  void Received(Channel channel, std::uint8_t byte) {
    std::string& out = result_.output[static_cast<std::size_t>(channel)];
    out.push_back(static_cast<char>(byte));
    if (options_.observer != nullptr) options_.observer->OnSerial(channel, byte);
    // Only SCI1 is searched, and once a fail text is seen it stays for the rest of the run.
    if (channel != Channel::kSci1 || !fail_text_seen_.empty()) return;
    for (const std::string& fail : scenario_.fail_texts) {
      // An empty text would match at each byte, and an empty fail_text_seen_ stands for none seen.
      if (fail.empty() || out.size() < fail.size()) continue;
      // The tail is enough, as a text is complete at its last character: for "ERR" in "xERR" the
      // fourth byte compares from 1. If two texts end at the same byte, the later in the list is
      // kept.
      if (out.compare(out.size() - fail.size(), fail.size(), fail) == 0) fail_text_seen_ = fail;
    }
  }

  States LastChange(int pin) const { return last_change_[static_cast<std::size_t>(pin)]; }
  // A change from before the run shows as 0.0 rather than as a negative or wrapped time.
  double SinceStart(States at) const { return at < start_ ? 0.0 : result_.Seconds(at - start_); }

  static std::string_view LastLine(std::string_view out) {
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.remove_suffix(1);
    // "boot\r\nready\r\n" has lost its final line end by now and yields "ready"; output of line
    // ends alone yields an empty view.
    const std::size_t from = out.find_last_of("\r\n");
    return from == std::string_view::npos ? out : out.substr(from + 1);
  }

  Board& board_;
  const Scenario& scenario_;
  const RunOptions& options_;
  double clock_;
  States slice_ = 0;
  States start_ = 0;
  States scenario_end_ = 0;
  RunResult result_;
  std::size_t matched_[2] = {0, 0};  // where each channel's next wait-serial looks from
  std::string fail_text_seen_;
  std::vector<States> last_change_ = std::vector<States>(static_cast<std::size_t>(Ports::kPinCount), 0);
  // -1 matches no pin, so OnPin then does no more than note the time of a change.
  int watched_pin_ = -1;
  PinLevel wanted_level_ = PinLevel::kHigh;
  bool counting_edges_ = false;
  int edges_wanted_ = 0;
  PinLevel last_level_ = PinLevel::kFloating;
  std::vector<States> edges_;
};

}  // namespace

std::string_view ChannelName(Channel channel) { return channel == Channel::kSci0 ? "SCI0" : "SCI1"; }

RunResult Run(Board& board, const Scenario& scenario, const RunOptions& options) {
  // The Runner is a temporary: its destructor takes the listener off the board once the result is
  // made, or when an exception leaves the run.
  return Runner(board, scenario, options).Run();
}

// `limit` counts bytes before escaping, and the end of the text is kept, since that is the newest
// output: "abcdefgh" with a limit of 5 shows as "...defgh". Bytes of 0x80 and above pass through
// unchanged.
std::string Shown(std::string_view text, std::size_t limit) {
  std::string shown = "\"";
  if (text.size() > limit) {
    shown += "...";
    text = text.substr(text.size() - limit);
  }
  for (char c : text) {
    switch (c) {
      case '\r': shown += "\\r"; break;
      case '\n': shown += "\\n"; break;
      case '\t': shown += "\\t"; break;
      case '"': shown += "\\\""; break;
      case '\\': shown += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F) {
          shown += Format("\\x%02X", static_cast<unsigned char>(c));
        } else {
          shown.push_back(c);
        }
    }
  }
  return shown + "\"";
}

}  // namespace zq::sim::scenario
