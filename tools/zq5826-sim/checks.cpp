/*
 * Builds a scenario from texts, turns a scenario's outcome into an exit status, and ties a running
 * scenario to a terminal and the wall clock. The runner calls back into the observer: OnSerial
 * passes each SCI0 byte out at once, while OnSlice carries bytes the other way and then sleeps if
 * the run is ahead. Input and pacing are therefore only as fine as the interval from Slice.
 */
#include "tools/zq5826-sim/checks.h"

#include <poll.h>
#include <unistd.h>

#include <thread>

#include "sim/chip/serial_host.h"
#include "sim/scenario/runner.h"

namespace zq::sim::tool {
namespace {

constexpr const char* kChecksName = "command line checks";
// Between two looks at SCI0's terminal, or at the wall clock while paced.
constexpr double kBesideSliceMs = 1.0;

}  // namespace

scenario::Scenario CommandLineChecks(const std::vector<std::string>& expect, const std::vector<std::string>& fail,
                                     States timeout) {
  scenario::Scenario checks;
  checks.name = kChecksName;
  checks.timeout = timeout;
  checks.fail_texts = fail;
  for (const std::string& text : expect) {
    scenario::Step step;
    step.kind = scenario::Step::Kind::kWaitSerial;
    step.text = text;
    step.source = "--expect-text " + scenario::Shown(text);
    checks.steps.push_back(step);
  }
  if (expect.empty()) {
    scenario::Step step;
    step.kind = scenario::Step::Kind::kRunToEnd;
    step.source = "run";
    checks.steps.push_back(step);
  }
  return checks;
}

ExitCode ExitCodeFor(scenario::Outcome outcome) {
  switch (outcome) {
    case scenario::Outcome::kPassed: return ExitCode::kDone;
    case scenario::Outcome::kFailed: return ExitCode::kExpectation;
    case scenario::Outcome::kFailText: return ExitCode::kFailText;
    case scenario::Outcome::kTimedOut: return ExitCode::kCheckTimedOut;
    case scenario::Outcome::kStopped: return ExitCode::kStoppedChecks;
  }
  // Reached only by a value outside the enumerators, which must not pass for success.
  return ExitCode::kExpectation;
}

BesideScenario::BesideScenario(Board& board, BoardTerminal* sci0, double speed)
    : board_(board), sci0_(sci0), speed_(speed), start_(board.Now()), wall_start_(std::chrono::steady_clock::now()) {}

// Zero when there is neither terminal nor pacing, since OnSlice would then do nothing.
States BesideScenario::Slice() const {
  return sci0_ != nullptr || speed_ > 0 ? board_.MillisecondsToStates(kBesideSliceMs) : 0;
}

void BesideScenario::OnSerial(scenario::Channel channel, std::uint8_t byte) {
  if (channel != scenario::Channel::kSci0 || sci0_ == nullptr) return;
  sci0_->TakeNotices();
  // A terminal that nobody empties drops what does not fit, as a host's UART would.
  [[maybe_unused]] const ssize_t written = write(sci0_->master(), &byte, 1);
}

void BesideScenario::OnSlice() {
  if (sci0_ != nullptr) {
    // The zero time-out keeps an idle terminal from holding up the simulation. One slice takes at
    // most 256 bytes; a failed read gives -1 and sends none.
    pollfd look{sci0_->master(), POLLIN, 0};
    if (poll(&look, 1, 0) > 0 && (look.revents & POLLIN)) {
      std::uint8_t buf[256];
      const ssize_t n = read(sci0_->master(), buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) board_.sci0_host().Send(board_.Now(), buf[i]);
    }
  }
  if (speed_ > 0) {
    // At 16 MHz and speed 2, 32,000,000 states since start_ are due 1 s after wall_start_.
    // Counting from the start keeps sleep errors from adding up, and a late run skips the sleep
    // until it catches up.
    const double seconds = static_cast<double>(board_.Now() - start_) / (board_.clock_hz() * speed_);
    std::this_thread::sleep_until(wall_start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                    std::chrono::duration<double>(seconds)));
  }
}

}  // namespace zq::sim::tool
