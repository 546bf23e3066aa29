// A whole link::Run against the simulated board in the same process: the events it reports, the
// bytes each step plans and sends, and when its port closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "link/forwarding_line.h"
#include "link/messages.h"
#include "link/phases.h"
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
  void ProcessMessages() override {
    if (on_pump) on_pump(pumps);
    ++pumps;
  }
  bool CancelRequested() override { return cancel; }
  bool CancelWhileWaiting() override { return cancel_while_waiting; }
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
  bool cancel = false;
  bool cancel_while_waiting = true;  // as on the command line
  int pumps = 0;
  // Runs inside the n-th message pump (from 0), as the progress window's Cancel would.
  std::function<void(int n)> on_pump;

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

// The gapped image, a board in boot mode and a recorder of a run against it.
struct Bench {
  Bench() { board.PowerOnBootMode(); }
  std::vector<std::uint8_t> image = GappedImage();
  sim::Board board;
  int closes = 0;
  Recorder recorder{closes};
};

struct RunCase {
  const char* name;
  RunOptions options;
  std::vector<std::string> steps;  // begun in this order
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunSteps : public ::testing::TestWithParam<RunCase> {};

// Each step's bytes on the line are the ones it planned, the contents' percentages go from 0 to 100,
// and the port stays open after success until Close.
TEST_P(RunSteps, SendWhatTheyPlanAndLeaveThePortOpenUntilClose) {
  const RunCase& c = GetParam();
  Bench bench;
  auto& [image, board, closes, recorder] = bench;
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

// A run that succeeded hands the line it opened over, open and at the rate it left it, so that a
// terminal can go on with the board; the run no longer holds it. After a failure there is none.
TEST(RunTakeLine, HandsOverTheOpenedLineAfterSuccessOnly) {
  const std::vector<std::uint8_t> image = GappedImage();
  sim::Board board;
  board.PowerOnBootMode();
  int closes = 0;
  Recorder recorder(closes);
  link::Run run(recorder, image, kLength, {500000, false});
  SerialLine* opened = nullptr;
  ASSERT_TRUE(run.Execute("sim",
                          [&](const std::string&) {
                            auto line = std::make_unique<ClosingLine>(sim::MakeSimulatedLine(board), closes);
                            opened = line.get();
                            return line;
                          })
                  .outcome.ok());
  std::unique_ptr<SerialLine> taken = run.TakeLine();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken.get(), opened);
  EXPECT_FALSE(run.PortOpen());
  EXPECT_EQ(run.TakeLine(), nullptr);
  run.Close();
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(taken->BitRate(), 500000);
  taken.reset();
  EXPECT_EQ(closes, 1);

  sim::Board silent_board;  // never answers: the handshake fails and closes the line
  link::Run failed(recorder, image, kLength);
  EXPECT_FALSE(failed.Execute("sim", sim::SimulatedPortOpener(silent_board)).outcome.ok());
  EXPECT_EQ(failed.TakeLine(), nullptr);
}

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

// The board goes silent once the host has sent `stall_after` bytes (its answers are lost on the way),
// and the user presses Ctrl-C once the host has waited `cancel_after_ms` on the silent line. The
// line's waits take no wall time: each is counted.
struct Stall {
  std::int64_t stall_after = 0;
  int cancel_after_ms = 0;
  // What happened.
  std::int64_t waited_ms = 0;          // on the silent line
  int longest_wait_ms = 0;             // the longest single wait asked of the silent line
  std::int64_t waited_after_ms = 0;    // after the flag was set
  std::int64_t sent_after_cancel = 0;  // bytes written after the flag was set
};

class StallingLine final : public ForwardingLine {
 public:
  StallingLine(std::unique_ptr<SerialLine> inner, Stall& stall, bool& cancel)
      : ForwardingLine(std::move(inner)), stall_(stall), cancel_(cancel) {}
  void Send(const std::uint8_t* bytes, std::size_t n) override {
    if (cancel_) stall_.sent_after_cancel += static_cast<std::int64_t>(n);
    sent_ += static_cast<std::int64_t>(n);
    ForwardingLine::Send(bytes, n);
  }
  std::optional<std::uint8_t> Receive() override {
    return Silent() ? Wait(kAnswerTimeoutMs) : ForwardingLine::Receive();
  }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    return Silent() ? Wait(wait_ms) : ForwardingLine::ReceiveWaiting(wait_ms);
  }
  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    return Silent() ? std::nullopt : ForwardingLine::ReceiveSoonAfterSend(wait_us);
  }

 private:
  bool Silent() const { return sent_ >= stall_.stall_after; }
  std::optional<std::uint8_t> Wait(int wait_ms) {
    if (cancel_) stall_.waited_after_ms += wait_ms;
    stall_.waited_ms += wait_ms;
    stall_.longest_wait_ms = std::max(stall_.longest_wait_ms, wait_ms);
    if (stall_.waited_ms >= stall_.cancel_after_ms) cancel_ = true;
    return std::nullopt;
  }

  Stall& stall_;
  bool& cancel_;
  std::int64_t sent_ = 0;
};

struct CancelCase {
  const char* name;
  RunOptions options;
  // Host bytes before the board goes silent, from the run's plan.
  std::function<std::int64_t(const RunPlan&)> stall_after;
  Step step;  // where the run ends
  StepResult result;
  std::string message;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class RunCancel : public ::testing::TestWithParam<CancelCase> {};

// Ctrl-C while the host waits on a board that has gone silent ends the wait within one poll of the
// flag, with the step's cancel message, and nothing more goes on the line; the handshake alone does
// not look at the flag and runs into its time-out.
TEST_P(RunCancel, ACtrlCWhileWaitingEndsTheWaitWithinOnePoll) {
  const CancelCase& c = GetParam();
  Bench bench;
  auto& [image, board, closes, recorder] = bench;
  link::Run run(recorder, image, kLength, c.options);
  Stall stall{.stall_after = c.stall_after(run.plan()), .cancel_after_ms = 200};
  const RunError last = run.Execute("sim", [&](const std::string&) {
    return std::make_unique<StallingLine>(sim::MakeSimulatedLine(board), stall, recorder.cancel);
  });
  EXPECT_EQ(Recorder::Name(last.step), Recorder::Name(c.step));
  EXPECT_EQ(last.outcome.result, c.result);
  EXPECT_EQ(last.outcome.message, c.message);
  EXPECT_LE(stall.longest_wait_ms, kCancelPollMs);
  EXPECT_GE(stall.waited_ms, 200);
  if (c.result == StepResult::kCanceled) {
    EXPECT_EQ(stall.waited_after_ms, 0);
    EXPECT_EQ(stall.sent_after_cancel, 0);
  }
  EXPECT_FALSE(run.PortOpen());
}

std::int64_t Before(const RunPlan& p, Step step) {
  std::int64_t bytes = 0;
  for (const auto& [s, plan] :
       {std::pair{Step::kHandshake, p.handshake}, std::pair{Step::kLoader, p.loader},
        std::pair{Step::kRateChange, p.rate_change}, std::pair{Step::kSecondStage, p.second_stage},
        std::pair{Step::kContents, p.contents}}) {
    if (s == step) break;
    bytes += plan.line_bytes;
  }
  return bytes;
}

const std::string kLoaderCanceledText(text::kLoaderCanceled);
const std::string kContentsCanceledText(text::kContentsCanceled);

INSTANTIATE_TEST_SUITE_P(
    Waits, RunCancel,
    ::testing::Values(
        CancelCase{"Handshake",
                   {},
                   [](const RunPlan&) { return 11; },
                   Step::kHandshake,
                   StepResult::kFailed,
                   "Handshake timeout Error[00]"},
        CancelCase{"LoaderEcho",
                   {},
                   [](const RunPlan& p) { return Before(p, Step::kLoader) + 2 + 100; },
                   Step::kLoader,
                   StepResult::kCanceled,
                   kLoaderCanceledText},
        CancelCase{"LastLoaderEcho",
                   {},
                   [](const RunPlan& p) { return Before(p, Step::kContents); },
                   Step::kLoader,
                   StepResult::kCanceled,
                   kLoaderCanceledText},
        CancelCase{"BlockAnswer",
                   {},
                   [](const RunPlan& p) { return Before(p, Step::kContents) + 3 * kFrameLength; },
                   Step::kContents,
                   StepResult::kCanceled,
                   kContentsCanceledText},
        CancelCase{"RateChange",
                   {500000},
                   [](const RunPlan& p) { return Before(p, Step::kRateChange) + kFrameLength; },
                   Step::kRateChange,
                   StepResult::kCanceled,
                   kLoaderCanceledText},
        // The first frame carries 32 blocks: the wait for its first answer byte is longer than a poll.
        CancelCase{"BulkFrameAnswer",
                   {500000},
                   [](const RunPlan& p) { return Before(p, Step::kContents) + kFrameLength + 32 * kBlockSize; },
                   Step::kContents,
                   StepResult::kCanceled,
                   kContentsCanceledText},
        CancelCase{"Verify",
                   {0, true},
                   [](const RunPlan& p) { return Before(p, Step::kContents) + p.contents.line_bytes + 1; },
                   Step::kVerify,
                   StepResult::kCanceled,
                   kContentsCanceledText}),
    [](const auto& info) { return std::string(info.param.name); });

// The progress window's Cancel, handled by the pump after the last loader byte, leaves the loader
// transfer to read its three acknowledgements; the contents transfer stops before its first block.
TEST(RunCancel, ACancelInTheLastPumpOfTheLoaderStopsTheContentsBeforeTheirFirstBlock) {
  Bench bench;
  auto& [image, board, closes, recorder] = bench;
  recorder.on_pump = [&](int n) { recorder.cancel = recorder.cancel || n == static_cast<int>(kLoaderSize) - 1; };
  link::Run run(recorder, image, kLength);
  const RunError last = run.Execute("sim", [&](const std::string&) { return sim::MakeSimulatedLine(board); });
  EXPECT_EQ(last.step, Step::kContents);
  EXPECT_EQ(last.outcome.message, kContentsCanceledText);
  EXPECT_EQ(recorder.sent_in[Step::kLoader], run.plan().loader.line_bytes);
  EXPECT_EQ(recorder.sent_in.count(Step::kContents), 0u);
}

// With a flag that only the message pump sets (the desktop program's), each wait is the port's own:
// one wait of the answer time-out for a block's answer, as the port primitive makes it.
TEST(RunCancel, WithAFlagOnlyThePumpSetsEachWaitIsThePortsOwn) {
  Bench bench;
  auto& [image, board, closes, recorder] = bench;
  recorder.cancel_while_waiting = false;
  link::Run run(recorder, image, kLength);
  Stall stall{.stall_after = Before(run.plan(), Step::kContents) + kFrameLength, .cancel_after_ms = 1 << 30};
  const RunError last = run.Execute("sim", [&](const std::string&) {
    return std::make_unique<StallingLine>(sim::MakeSimulatedLine(board), stall, recorder.cancel);
  });
  EXPECT_EQ(last.step, Step::kContents);
  EXPECT_EQ(last.outcome.message, text::kBlockTimeout);
  EXPECT_EQ(stall.longest_wait_ms, kAnswerTimeoutMs);
}

// The port goes away once the host has taken `answers` bytes from the board: from then on nothing
// is read and the line says it is lost.
class LosingLine final : public ForwardingLine {
 public:
  LosingLine(std::unique_ptr<SerialLine> inner, int answers) : ForwardingLine(std::move(inner)), left_(answers) {}
  std::optional<std::uint8_t> Receive() override { return Counted(ForwardingLine::Receive()); }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    return Counted(ForwardingLine::ReceiveWaiting(wait_ms));
  }
  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    return Counted(ForwardingLine::ReceiveSoonAfterSend(wait_us));
  }
  bool Lost() const override { return left_ < 0; }

 private:
  std::optional<std::uint8_t> Counted(std::optional<std::uint8_t> byte) {
    if (left_ <= 0) {
      left_ = -1;
      return std::nullopt;
    }
    if (byte) --left_;
    return byte;
  }
  int left_;
};

// A port lost during the contents ends the run with the contents' time-out and says so; also when
// it goes while the host only listens for a late answer after the last block, which would
// otherwise have passed as a success.
TEST(RunLostPort, EndsTheStepWithItsTimeoutAndSaysThePortWasLost) {
  // The board's answers of a default run: 0x00, 0xAA, the size and the loader echoed, 0xAA 'A' 'G',
  // one 'G' per block.
  constexpr int kAllAnswers = 2 + 2 + static_cast<int>(kLoaderSize) + 3 + kLength / kBlockSize;
  for (const int answers : {kAllAnswers - 10, kAllAnswers}) {
    SCOPED_TRACE(answers);
    Bench bench;
    auto& [image, board, closes, recorder] = bench;
    link::Run run(recorder, image, kLength);
    const RunError last = run.Execute("sim", [&](const std::string&) {
      return std::make_unique<LosingLine>(sim::MakeSimulatedLine(board), answers);
    });
    EXPECT_EQ(last.step, Step::kContents);
    EXPECT_EQ(last.outcome.result, StepResult::kFailed);
    EXPECT_EQ(last.outcome.message, text::kBlockTimeout);
    EXPECT_TRUE(last.port_lost);
    EXPECT_FALSE(run.PortOpen());
  }
}

}  // namespace
}  // namespace zq::link
