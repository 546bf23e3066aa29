// A whole link::Run against the simulated board in the same process: the events it reports, the
// bytes each step plans and sends, and when its port closes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "link/forwarding_line.h"
#include "link/messages.h"
#include "link/run.h"
#include "sim/chip/board.h"
#include "simline/sim_line.h"

namespace zq::link {
namespace {

constexpr std::int32_t kLength = 4096;

// An image of kLength bytes with blank blocks 32..63 (a gap the extended writer skips).
std::vector<std::uint8_t> GappedImage() {
  std::vector<std::uint8_t> image(image::kImageSize, 0xFF);
  for (std::int32_t i = 0; i < kLength; ++i) image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 1);
  std::memset(image.data() + 32 * 32, 0xFF, 32 * 32);
  return image;
}

// Records the events in order; `closed` tells whether the port was already closed at each.
class Recorder final : public RunObserver {
 public:
  explicit Recorder(const int& closes) : closes_(closes) {}
  void StepBegun(Step step, const StepPlan& plan) override {
    events.push_back("begin " + Name(step));
    planned[step] = plan;
  }
  void StepEnded(Step step, StepResult result) override {
    events.push_back("end " + Name(step) + (result == StepResult::kOk ? " ok" : " failed") +
                     (closes_ > 0 ? " closed" : ""));
  }
  void BytesSent(Step step, std::int64_t sent) override { sent_in[step] = sent; }
  void Progress(Step /*step*/, int percent) override { percents.push_back(percent); }
  void Failed(const RunError& error) override {
    events.push_back("failed " + Name(error.step) + ": " + error.outcome.message + (closes_ > 0 ? " closed" : ""));
  }
  static std::string Name(Step step) {
    switch (step) {
      case Step::kOpen: return "open";
      case Step::kHandshake: return "handshake";
      case Step::kLoader: return "loader";
      case Step::kRateChange: return "rate";
      case Step::kSecondStage: return "second";
      case Step::kContents: return "contents";
      case Step::kVerify: return "verify";
    }
    return {};
  }

  std::vector<std::string> events;
  std::map<Step, StepPlan> planned;
  std::map<Step, std::int64_t> sent_in;
  std::vector<int> percents;

 private:
  const int& closes_;
};

class ClosingLine final : public ForwardingLine {
 public:
  ClosingLine(std::unique_ptr<SerialLine> inner, int& closes) : ForwardingLine(std::move(inner)), closes_(closes) {}
  ~ClosingLine() override { ++closes_; }

 private:
  int& closes_;
};

struct RunCase {
  const char* name;
  RunOptions options;
  std::vector<std::string> steps;  // begun in this order
};

class RunSteps : public ::testing::TestWithParam<RunCase> {};

// Each step's bytes on the line are the ones it planned, the contents' percentages go from 0 to 100,
// and the port stays open after success until Close.
TEST_P(RunSteps, SendWhatTheyPlanAndLeaveThePortOpenUntilClose) {
  const RunCase& c = GetParam();
  const std::vector<std::uint8_t> image = GappedImage();
  sim::Board board;
  board.PowerOnBootMode();
  int closes = 0;
  Recorder recorder(closes);
  link::Run run(recorder, image, kLength, c.options);
  const RunError last = run.Execute(
      "sim", [&](const std::string&) { return std::make_unique<ClosingLine>(sim::MakeSimulatedLine(board), closes); });
  ASSERT_TRUE(last.outcome.ok()) << last.outcome.message;
  std::vector<std::string> begun;
  for (const std::string& e : recorder.events) {
    if (e.rfind("begin ", 0) == 0) begun.push_back(e.substr(6));
  }
  EXPECT_EQ(begun, c.steps);
  for (const auto& [step, plan] : recorder.planned) {
    if (step == Step::kOpen) continue;
    EXPECT_EQ(recorder.sent_in[step], plan.line_bytes) << Recorder::Name(step);
  }
  // The image bytes that the contents' frames carry: every block, or those that are not blank.
  EXPECT_EQ(recorder.planned[Step::kContents].image_bytes, c.options.Extended() ? kLength - 32 * 32 : kLength);
  EXPECT_EQ(recorder.percents, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(std::memcmp(board.FlashContents(), image.data(), kLength), 0);
  EXPECT_TRUE(run.PortOpen());
  EXPECT_EQ(closes, 0);
  run.Close();
  run.Close();
  EXPECT_EQ(closes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, RunSteps,
    ::testing::Values(
        RunCase{"Default", {}, {"open", "handshake", "loader", "contents"}},
        RunCase{
            "FastVerified", {500000, true}, {"open", "handshake", "loader", "rate", "second", "contents", "verify"}},
        RunCase{"VerifyAlone", {0, true}, {"open", "handshake", "loader", "second", "contents", "verify"}},
        RunCase{"SmallFrames", {38400, false, 64}, {"open", "handshake", "loader", "rate", "second", "contents"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed step: its one failure while the port is still open, then the close, then its end; no
// later step begins. A port that does not open ends the run at once with its message.
TEST(RunFailure, ReportsOnceClosesAfterTheBoxAndStops) {
  const std::vector<std::uint8_t> image = GappedImage();
  {
    sim::BoardOptions silent;
    sim::LineFault cut;
    cut.direction = sim::Direction::kToHost;
    cut.index = 0;
    cut.kind = sim::LineFault::Kind::kSilence;
    silent.line_faults.push_back(cut);
    sim::Board board(silent);
    board.PowerOnBootMode();
    int closes = 0;
    Recorder recorder(closes);
    link::Run run(recorder, image, kLength);
    const RunError last = run.Execute("sim", [&](const std::string&) {
      return std::make_unique<ClosingLine>(sim::MakeSimulatedLine(board), closes);
    });
    EXPECT_EQ(last.step, Step::kHandshake);
    EXPECT_EQ(last.outcome.result, StepResult::kFailed);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin open", "end open ok", "begin handshake",
                                                         "failed handshake: Handshake timeout Error[00]",
                                                         "end handshake failed closed"}));
    EXPECT_FALSE(run.PortOpen());
    EXPECT_EQ(closes, 1);
  }
  {
    int closes = 0;
    Recorder recorder(closes);
    link::Run run(recorder, image, kLength);
    const RunError last = run.Execute("COM9", [](const std::string&) { return std::unique_ptr<SerialLine>(); });
    EXPECT_EQ(last.step, Step::kOpen);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"begin open", "failed open: Error opening COM9", "end open failed"}));
  }
}

}  // namespace
}  // namespace zq::link
