/*
 * Runs a scenario for a front end, writing the run out as it happens and then its result.
 * RunSession puts an Output between Run and the session's streams: without JSON it copies SCI1's
 * bytes as they arrive, with JSON it writes one event per line. For JSON, both channels' text
 * gathers in lines_ until a line end, a step's end or the end of the run sends it out.
 */
#include "sim/scenario/session.h"

#include "sim/scenario/report.h"

namespace zq::sim::scenario {
namespace {

// Passes the run's events to the output as they come: the firmware's SCI1 bytes as they are, or
// with JSON one event per step and per line of serial output.
class Output final : public RunObserver {
 public:
  Output(const SessionOptions& options, double clock_hz) : options_(options), clock_hz_(clock_hz) {}

  void OnStepEnd(const StepResult& step) override {
    if (options_.json) {
      // Sends unfinished lines out first, so that text which arrived during the step comes before
      // the step's own event.
      FlushLines();
      Line(JsonStep(step, clock_hz_));
    }
    if (options_.also != nullptr) options_.also->OnStepEnd(step);
  }
  void OnSerial(Channel channel, std::uint8_t byte) override {
    if (options_.also != nullptr) options_.also->OnSerial(channel, byte);
    if (!options_.json) {
      if (channel == Channel::kSci1) {
        std::fputc(byte, options_.out);
        std::fflush(options_.out);
      }
      return;
    }
    std::string& line = lines_[static_cast<std::size_t>(channel)];
    line.push_back(static_cast<char>(byte));
    if (byte == '\n') {
      Line(JsonSerial(channel, line));
      line.clear();
    }
  }
  void OnSlice() override {
    if (options_.also != nullptr) options_.also->OnSlice();
  }

  void FlushLines() {
    for (Channel c : {Channel::kSci1, Channel::kSci0}) {
      std::string& line = lines_[static_cast<std::size_t>(c)];
      if (!line.empty()) Line(JsonSerial(c, line));
      line.clear();
    }
  }
  void Line(const std::string& text) {
    std::fprintf(options_.out, "%s\n", text.c_str());
    std::fflush(options_.out);
  }

 private:
  // A reference, so the options must outlive this object; in RunSession they do.
  const SessionOptions& options_;
  double clock_hz_;
  std::string lines_[2];
};

}  // namespace

SessionResult RunSession(Board& board, const Scenario& scenario, const SessionOptions& options) {
  Output output(options, board.clock_hz());
  if (options.json) output.Line(JsonScenarioStart(scenario, board.clock_hz()));
  RunOptions run_options;
  run_options.observer = &output;
  run_options.slice = options.slice;
  run_options.stopped = options.stopped;
  SessionResult result;
  result.run = Run(board, scenario, run_options);
  // Without a status function the status is 0, whatever the outcome.
  result.status = options.status ? options.status(result.run.outcome) : 0;
  if (options.json) {
    // Text after the last line end has to go out before the result, which is the last event.
    output.FlushLines();
    output.Line(JsonResult(scenario, result.run, result.status));
  }
  if (options.log != nullptr) {
    std::fprintf(options.log, "%s: %s\n", options.program, SummaryLine(scenario, result.run).c_str());
  }
  return result;
}

}  // namespace zq::sim::scenario
