// One board's run and several boards at once, against a protocol-level fake board: the exit code
// and the one message of each failure class, the port closed exactly once, the cancel flag, and the
// events that the --json output is made of.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "cli/flash_run.h"
#include "cli/reporters.h"
#include "cli/tests/fake_board.h"
#include "cli/tests/test_support.h"
#include "image/image_buffer.h"
#include "link/messages.h"

namespace zq::cli {
namespace {

using testing::FakeBoardOpener;
using testing::FakeBoardRecord;
using testing::FakeBoardScript;
using testing::RecordingReporter;

// Ten blocks of a recognisable pattern; the bytes past the image length stay 0xFF.
constexpr std::int32_t kImageLength = 300;
// 300 bytes fill nine blocks of 32 (288) and 12 bytes of a tenth, so the run sends 10 * 32 = 320;
// the last 20 bytes are 0xFF filler. RunBoard takes this length only and no data.
constexpr std::int32_t kSendLength = 320;

// The image lives in one buffer shared by the whole process, and the run is given only a length.
// The pattern must therefore be loaded before a test calls RunBoard.
class RunBoardTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::LoadPattern(kImageLength, 1); }
  // The first bytes of the image buffer, which is what a board that acknowledged that many bytes
  // must hold. For 320 the result includes the 0xFF filler after byte 299.
  std::vector<std::uint8_t> Expected(std::size_t bytes) const {
    return {image::ImageBuffer().begin(), image::ImageBuffer().begin() + static_cast<std::ptrdiff_t>(bytes)};
  }
};

// A scripted board with the outcome it must lead to. loader_bytes and programmed pin how far the
// run got, so a run that gives the right message but stops too early or too late still fails.
struct ClassCase {
  const char* name;
  FakeBoardScript script;
  bool open_fails;
  bool cancel_before;  // Ctrl-C already pressed when the port opens (during the handshake)
  ExitCode code;
  std::string message;
  int loader_bytes;        // loader bytes the board received
  std::size_t programmed;  // data bytes the board acknowledged
};

TEST_F(RunBoardTest, EachFailureClassHasItsCodeItsOneMessageAndClosesThePortOnce) {
  const std::string canceled_loader(link::text::kLoaderCanceled);
  const std::string canceled_contents(link::text::kContentsCanceled);
  const ClassCase cases[] = {
      {"success", {}, false, false, ExitCode::kSuccess, "Programing completed.", 768, kSendLength},
      {"port", {}, true, false, ExitCode::kPort, "Error opening COM7", 0, 0},
      {"handshake", {.silent = true}, false, false, ExitCode::kHandshake, "Handshake timeout Error[00]", 0, 0},
      {"loader echo",
       {.wrong_echo_at = 0x2FF},
       false,
       false,
       ExitCode::kLoader,
       "Boot Loader Echoback Error[@2FF]",
       768,
       0},
      {"contents",
       {.bad_block = 2},
       false,
       false,
       ExitCode::kContents,
       "Flash Programming Error (Code=E)",
       768,
       2 * 32},
      {"cancel in loader", {.cancel_after_echo = 100}, false, false, ExitCode::kCancelled, canceled_loader, 101, 0},
      {"cancel in contents",
       {.cancel_after_block = 4},
       false,
       false,
       ExitCode::kCancelled,
       canceled_contents,
       768,
       5 * 32},
      // The flag is never cleared between the phases: a Ctrl-C during the handshake stops the
      // loader transfer at its first wait, before any loader byte.
      {"cancel in handshake", {}, false, true, ExitCode::kCancelled, canceled_loader, 0, 0},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> cancel{c.cancel_before};
    FakeBoardScript script = c.script;
    script.cancel = &cancel;
    FakeBoardRecord record;
    const link::PortOpener opener =
        c.open_fails ? link::PortOpener([](const std::string&) { return std::unique_ptr<link::SerialLine>(); })
                     : FakeBoardOpener(script, record);
    RecordingReporter reporter;
    BoardUi ui(reporter, 0, "COM7", cancel);

    const BoardOutcome outcome = RunBoard("COM7", opener, kSendLength, ui);

    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(record.closes.load(), c.open_fails ? 0 : 1);
    EXPECT_EQ(record.loader_bytes, c.loader_bytes);
    EXPECT_EQ(record.programmed, Expected(c.programmed));
    const auto errors = reporter.Of(Event::Kind::kError);
    if (c.code == ExitCode::kSuccess) {
      EXPECT_TRUE(errors.empty());
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].message, c.message);
    }
  }
}

TEST_F(RunBoardTest, JsonEventsGivePhasesInOrderTheContentsPercentagesAndTheResult) {
  std::atomic<bool> cancel{false};
  FakeBoardRecord record;
  std::ostringstream out, err;
  auto reporter = MakeJsonReporter(out, err, false);
  BoardUi ui(*reporter, 0, "COM1", cancel);
  // RunBoard only returns its outcome; the result event comes from ReportResult, called once here,
  // which is why exactly one result is expected below.
  ReportResult(*reporter, 0, "COM1", RunBoard("COM1", FakeBoardOpener({}, record), kSendLength, ui));

  std::vector<std::string> phases;
  std::vector<int> contents_percent, loader_percent;
  std::vector<testing::JsonObject> results;
  // A line that does not parse carries the key "!bad", and the test stops there with its text
  // instead of comparing half an event.
  for (const auto& o : testing::ParseJsonLines(out.str())) {
    ASSERT_EQ(o.count("!bad"), 0u) << testing::Str(o, "!bad");
    const std::string event = testing::Str(o, "event");
    EXPECT_EQ(testing::Str(o, "port"), "COM1");
    // Event and phase are joined into one string, so a single comparison covers the order, the
    // pairing of start and end, and any phase too many.
    if (event == "phase_start" || event == "phase_end") phases.push_back(event + " " + testing::Str(o, "phase"));
    // Progress of any phase but the contents lands in the loader list, so an unexpected handshake
    // percentage would break the loader comparison.
    if (event == "progress") {
      (testing::Str(o, "phase") == "contents" ? contents_percent : loader_percent)
          .push_back(static_cast<int>(testing::Num(o, "percent")));
    }
    if (event == "result") results.push_back(o);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"phase_start handshake", "phase_end handshake", "phase_start loader",
                                              "phase_end loader", "phase_start contents", "phase_end contents"}));
  // Ten blocks: 0 at the start, then 10 after block 2 and one more ten per block, 90 after block 10.
  EXPECT_EQ(contents_percent, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
  // Unlike the contents, the loader reports no 0 at its start and does reach 100.
  EXPECT_EQ(loader_percent, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  ASSERT_EQ(results.size(), 1u);
  // std::get throws if "ok" is not a JSON boolean, so a quoted "true" fails as well.
  EXPECT_EQ(std::get<bool>(results[0].at("ok")), true);
  EXPECT_EQ(testing::Num(results[0], "exit_code"), 0);
  EXPECT_EQ(testing::Str(results[0], "message"), "Programing completed.");
  EXPECT_EQ(err.str(), "");
}

// The live line counts the image bytes of the contents (ten blocks, 320 bytes), not the 340 bytes of
// their frames; the phase's own events keep the bytes on the line.
TEST_F(RunBoardTest, LiveDisplayCountsTheContentsInImageBytes) {
  std::atomic<bool> cancel{false};
  FakeBoardRecord record;
  RecordingReporter reporter;
  BoardUi ui(reporter, 0, "COM1", cancel);
  ASSERT_EQ(RunBoard("COM1", FakeBoardOpener({}, record), kSendLength, ui).code, ExitCode::kSuccess);

  std::vector<Event> ticks;
  // Ticks of the other phases have totals of their own, so only those of the contents are kept.
  for (const Event& e : reporter.Of(Event::Kind::kTick)) {
    if (e.phase == Phase::kContents) ticks.push_back(e);
  }
  // With two or more ticks, front and back are different events, so the display is seen both at 0
  // and at the full 320 bytes. The number of ticks between them is left open.
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_EQ(ticks.front().bytes, 0);
  EXPECT_EQ(ticks.front().percent, 0);
  for (const Event& tick : ticks) {
    EXPECT_EQ(tick.total, kSendLength);
    EXPECT_LE(tick.bytes, kSendLength);
  }
  EXPECT_EQ(ticks.back().bytes, kSendLength);
  EXPECT_EQ(ticks.back().percent, 100);
  for (const Event& start : reporter.Of(Event::Kind::kPhaseStart)) {
    if (start.phase == Phase::kContents) {
      EXPECT_EQ(start.total, 10 * 34);
    }
  }
}

// The boards share the reporter, the cancel flag and the image, but have an opener and a record
// each. A failure that set the shared flag would cut the good board short and show in its
// programmed bytes.
TEST_F(RunBoardTest, TwoBoardsAtOnceOneFailingDoesNotStopTheOther) {
  std::atomic<bool> cancel{false};
  FakeBoardRecord good, bad;
  RecordingReporter reporter;
  const std::vector<BoardTarget> targets = {{"ttyA", FakeBoardOpener({.bad_block = 3}, bad)},
                                            {"ttyB", FakeBoardOpener({}, good)}};

  const ExitCode code = RunBoards(targets, kSendLength, reporter, cancel);

  EXPECT_EQ(code, ExitCode::kContents);
  EXPECT_EQ(good.closes.load(), 1);
  EXPECT_EQ(bad.closes.load(), 1);
  EXPECT_EQ(good.programmed, Expected(kSendLength));
  // Block 3 is refused after blocks 0, 1 and 2 were acknowledged: 96 bytes.
  EXPECT_EQ(bad.programmed, Expected(3 * 32));
  // The second argument is the board's position in targets, so 0 is ttyA, the failing one,
  // whichever board finishes first.
  const auto a = reporter.Of(Event::Kind::kResult, 0);
  const auto b = reporter.Of(Event::Kind::kResult, 1);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].port, "ttyA");
  EXPECT_EQ(a[0].code, ExitCode::kContents);
  EXPECT_EQ(a[0].message, "Flash Programming Error (Code=E)");
  EXPECT_EQ(b[0].code, ExitCode::kSuccess);
  const auto summary = reporter.Of(Event::Kind::kSummary);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].boards, 2);
  EXPECT_EQ(summary[0].failed, 1);
  EXPECT_EQ(summary[0].code, ExitCode::kContents);
  // The summary comes after both results.
  EXPECT_EQ(reporter.events().back().kind, Event::Kind::kSummary);
}

// A target's hint about its adapter is one note of its board, before the board's first phase; a
// target without one gets no note.
TEST_F(RunBoardTest, AHintIsOneNoteOfItsBoardBeforeTheRun) {
  std::atomic<bool> cancel{false};
  FakeBoardRecord a, b;
  RecordingReporter reporter;
  std::vector<BoardTarget> targets = {{"COM5", FakeBoardOpener({}, a)}, {"COM6", FakeBoardOpener({}, b)}};
  targets[0].hint = "the adapter's note";

  ASSERT_EQ(RunBoards(targets, kSendLength, reporter, cancel), ExitCode::kSuccess);

  const auto notes = reporter.Of(Event::Kind::kNote, 0);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].message, "the adapter's note");
  EXPECT_EQ(notes[0].port, "COM5");
  EXPECT_TRUE(reporter.Of(Event::Kind::kNote, 1).empty());
  for (const Event& e : reporter.events()) {
    if (e.board != 0) continue;
    EXPECT_EQ(e.kind, Event::Kind::kNote) << "the note is not the board's first event";
    break;
  }
  EXPECT_EQ(a.programmed, Expected(kSendLength));
}

TEST(WorstTest, TheExitCodeOfSeveralBoardsIsTheMostSevereOutcome) {
  struct Case {
    ExitCode a, b, worst;
  };
  const Case cases[] = {
      {ExitCode::kSuccess, ExitCode::kPort, ExitCode::kPort},
      {ExitCode::kHandshake, ExitCode::kPort, ExitCode::kHandshake},
      {ExitCode::kContents, ExitCode::kLoader, ExitCode::kContents},
      {ExitCode::kContents, ExitCode::kCancelled, ExitCode::kCancelled},
      {ExitCode::kVerify, ExitCode::kContents, ExitCode::kVerify},
      {ExitCode::kInternal, ExitCode::kCancelled, ExitCode::kInternal},
      {ExitCode::kSuccess, ExitCode::kSuccess, ExitCode::kSuccess},
      // The monitor's: a board that did not say its text in time, one whose port went away, and
      // an operator who quit before every board had said it.
      {ExitCode::kMonitorTimeout, ExitCode::kSuccess, ExitCode::kMonitorTimeout},
      {ExitCode::kMonitorTimeout, ExitCode::kPortLost, ExitCode::kPortLost},
      {ExitCode::kPortLost, ExitCode::kCancelled, ExitCode::kCancelled},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Worst(c.a, c.b), c.worst) << ToInt(c.a) << " vs " << ToInt(c.b);
    EXPECT_EQ(Worst(c.b, c.a), c.worst) << ToInt(c.b) << " vs " << ToInt(c.a);
  }
}

}  // namespace
}  // namespace zq::cli
