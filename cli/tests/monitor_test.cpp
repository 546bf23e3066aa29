// The serial monitor in this process: what it makes of a board's bytes (line ends, escapes, UTF-8
// that arrives in pieces, the awaited text, the log's time stamps), and whole monitors on simulated
// boards that run the echo example and on scripted lines: how each way of ending sets the exit
// code, several boards, --json, the writer program's last answer, a port that refuses the rate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/board_ui.h"
#include "cli/flash_run.h"
#include "cli/monitor.h"
#include "cli/monitor_text.h"
#include "cli/sim_run.h"
#include "cli/tests/test_support.h"
#include "image/image_buffer.h"
#include "sim/chip/board.h"
#include "simline/sim_line.h"

namespace zq::cli {
namespace {

using testing::RecordingReporter;

// ---------------------------------------------------------------------------------------------
// A board's bytes as text

struct TextCase {
  const char* name;
  std::string in;
  std::string streamed;            // what a terminal shows
  std::vector<std::string> lines;  // the whole lines (unescaped), the unfinished one last
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class BoardTextTest : public ::testing::TestWithParam<TextCase> {};

// Fed one byte at a time, as a slow line delivers them, with the stream taken after every byte.
TEST_P(BoardTextTest, LineEndsEscapesAndUtf8InPieces) {
  const TextCase& c = GetParam();
  StreamText stream(false);
  LineText lines;
  std::string streamed;
  std::vector<std::string> got_lines;
  const WallTime at{};
  for (const char ch : c.in) {
    stream.Add(static_cast<std::uint8_t>(ch));
    streamed += stream.Take();
    if (auto line = lines.Add(static_cast<std::uint8_t>(ch), at)) got_lines.push_back(line->bytes);
  }
  streamed += stream.TakeAll();
  if (auto line = lines.TakeUnfinished()) got_lines.push_back(line->bytes);
  EXPECT_EQ(streamed, c.streamed);
  EXPECT_EQ(got_lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardTextTest,
    ::testing::Values(TextCase{"CrLf", "one\r\ntwo\r\n", "one\ntwo\n", {"one", "two"}},
                      TextCase{"LfOnly", "one\ntwo\n", "one\ntwo\n", {"one", "two"}},
                      TextCase{"LfCr", "one\n\rtwo\n\r", "one\ntwo\n", {"one", "two"}},
                      TextCase{"CrOnly", "one\rtwo", "one\ntwo", {"one", "two"}},
                      // Two ends of the same kind are two lines; CR LF CR LF is two ends, not three.
                      TextCase{"EmptyLines", "a\n\nb\r\n\r\nc", "a\n\nb\n\nc", {"a", "", "b", "", "c"}},
                      TextCase{"ControlsEscaped", "\x01x\ty\x7f", "\\x01x\\x09y\\x7F", {"\x01x\ty\x7f"}},
                      // A two-byte and a four-byte character, each arriving a byte at a time, pass whole.
                      TextCase{"Utf8InPieces",
                               "caf\xc3\xa9 \xf0\x9f\x98\x80!",
                               "caf\xc3\xa9 \xf0\x9f\x98\x80!",
                               {"caf\xc3\xa9 \xf0\x9f\x98\x80!"}},
                      // A sequence cut short by a line end, and a stray continuation byte: escaped per byte.
                      TextCase{"BrokenUtf8", "a\xe2\x82\nb\x80", "a\\xE2\\x82\nb\\x80", {"a\xe2\x82", "b\x80"}},
                      // The start of a sequence whose end never comes: shown escaped once the stream ends.
                      TextCase{"CutAtTheEnd", "x\xf0\x9f", "x\\xF0\\x9F", {"x\xf0\x9f"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoardTextTest, RawPassesEveryByteAndItsLineEndsUnchanged) {
  StreamText stream(true);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const char ch : all + "\r\n") stream.Add(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(stream.TakeAll(), all + "\r\n");
  EXPECT_FALSE(stream.MidLine());
}

TEST(TextWatchTest, FindsTheTextAcrossPiecesAndOverlaps) {
  struct Case {
    std::string text, in;
    std::size_t seen_after;  // bytes of `in` after which it is seen; npos: never
  };
  const Case cases[] = {
      {"PASS", "xxPASSyy", 6},
      {"PASS", "PAPASS", 6},  // a false start overlapping the real one
      {"aab", "aaab", 4},     // the window slides over a repeated first byte
      {"PASS", "PAS\nS", std::string::npos},
      {"\xc3\xa9t\xc3\xa9", "l'\xc3\xa9t\xc3\xa9", 7},  // UTF-8 as bytes
  };
  for (const Case& c : cases) {
    TextWatch watch(c.text);
    std::size_t seen = std::string::npos;
    for (std::size_t i = 0; i < c.in.size(); ++i) {
      if (watch.Add(static_cast<std::uint8_t>(c.in[i])) && seen == std::string::npos) seen = i + 1;
    }
    EXPECT_EQ(seen, c.seen_after) << c.text << " in " << c.in;
  }
}

TEST(LogTimeStampTest, UtcToTheMillisecond) {
  using std::chrono::milliseconds;
  EXPECT_EQ(LogTimeStamp(WallTime(milliseconds(123))), "1970-01-01T00:00:00.123Z");
  // 2000-02-29 (a leap day) at 23:59:59.999, 951868799.999 s after the epoch.
  EXPECT_EQ(LogTimeStamp(WallTime(milliseconds(951868799999))), "2000-02-29T23:59:59.999Z");
}

// ---------------------------------------------------------------------------------------------
// Whole monitors

// Standard input as a test scripts it: each call may look at what the monitor wrote so far.
class ScriptedKeyboard final : public Keyboard {
 public:
  ScriptedKeyboard(bool interactive, std::function<KeyboardInput()> next)
      : interactive_(interactive), next_(std::move(next)) {}
  KeyboardInput Read() override { return next_ ? next_() : KeyboardInput{}; }
  bool Interactive() const override { return interactive_; }

 private:
  bool interactive_;
  std::function<KeyboardInput()> next_;
};

// A line whose board sends the bytes given, as fast as they are read; what is sent to it is kept.
// An empty wait sleeps a millisecond, as a port's would.
class ScriptedLine final : public link::SerialLine {
 public:
  explicit ScriptedLine(std::string from_board) : bytes_(from_board.begin(), from_board.end()) {}
  void Setup() override {}
  void Send(const std::uint8_t* bytes, std::size_t n) override { sent.append(reinterpret_cast<const char*>(bytes), n); }
  std::optional<std::uint8_t> Receive() override { return ReceiveWaiting(link::kAnswerTimeoutMs); }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    if (bytes_.empty()) {
      if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return std::nullopt;
    }
    const char byte = bytes_.front();
    bytes_.pop_front();
    return static_cast<std::uint8_t>(byte);
  }
  bool SetBitRate(int rate) override {
    if (!takes_rates) return false;
    rate_ = rate;
    return true;
  }
  int BitRate() const override { return rate_; }
  bool Lost() const override { return lost_once_read && bytes_.empty(); }

  std::string sent;
  bool takes_rates = true;
  bool lost_once_read = false;  // the port goes away once the board's bytes have been read

 private:
  std::deque<char> bytes_;
  int rate_ = link::kLineBitRate;
};

// A simulated board programmed with the echo example and reset into user mode, as --sim does.
class EchoBoard {
 public:
  EchoBoard() {
    board_.PowerOnBootMode();
    RecordingReporter reporter;
    std::atomic<bool> cancel{false};
    BoardUi ui(reporter, 0, "sim", cancel);
    const BoardOutcome outcome = RunBoard("sim", sim::SimulatedPortOpener(board_), SendLength(), ui);
    programmed_ = outcome.code == ExitCode::kSuccess;
    ResetIntoUserMode(board_);
    line_ = sim::MakeSimulatedLine(board_);
    line_->Setup();
  }
  bool programmed() const { return programmed_; }
  link::SerialLine* line() { return line_.get(); }

  // Loads the echo example into the image buffer (other tests fill it with their own): its send
  // length.
  static std::int32_t SendLength() {
    RecordingReporter reporter;
    std::atomic<bool> cancel{false};
    return LoadImageFile(ZQ_EXAMPLES_DIR "/echo/echo.mot", Format::kAuto, reporter, cancel).send_length;
  }

 private:
  sim::Board board_;
  std::unique_ptr<link::SerialLine> line_;
  bool programmed_ = false;
};

struct MonitorRun {
  ExitCode code = ExitCode::kInternal;
  std::string out, err, log;
};

MonitorRun Monitor(const std::vector<MonitoredPort>& ports, const MonitorOptions& options, Keyboard& keyboard,
                   std::ostringstream& out, MonitorView view = MonitorView::kText, bool with_log = true,
                   const std::atomic<bool>* cancel = nullptr) {
  std::ostringstream err, log;
  static const std::atomic<bool> never{false};
  MonitorIo io{out, err, keyboard, view, with_log ? &log : nullptr};
  MonitorRun run;
  run.code = RunMonitor(ports, options, io, cancel != nullptr ? *cancel : never);
  run.out = out.str();
  run.err = err.str();
  run.log = log.str();
  return run;
}

// Types `keys` once the monitor has written `after`.
std::function<KeyboardInput()> TypeAfter(const std::ostringstream& out, std::string after, std::string keys) {
  return [&out, after = std::move(after), keys = std::move(keys), typed = false]() mutable {
    KeyboardInput input;
    if (!typed && out.str().find(after) != std::string::npos) {
      input.bytes = keys;
      typed = true;
    }
    return input;
  };
}

TEST(MonitorTest, ShowsWhatTheBoardSaysAndTheLineTypedBackThenEndsWhenTheTextCame) {
  EchoBoard board;
  ASSERT_TRUE(board.programmed());
  std::ostringstream out;
  ScriptedKeyboard keyboard(true, TypeAfter(out, "Echo ready\n", "hi, \xc3\xa9\x01 there\r"));
  MonitorOptions options;
  options.until = "there";
  options.simulated = true;
  const MonitorRun run = Monitor({{"sim", board.line()}}, options, keyboard, out);
  EXPECT_EQ(run.code, ExitCode::kSuccess) << run.err;
  // The control character typed comes back escaped; the text ends the monitor where it came, and
  // the line is ended before the monitor's last word.
  EXPECT_EQ(run.out, "Echo ready\nhi, \xc3\xa9\\x01 there\n");
  EXPECT_EQ(run.err, "Monitor on sim at 9600 bit/s, 8N1. Ctrl-] quits.\nMonitor: the text came: \"there\"\n");
  const std::regex log_line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*))");
  std::istringstream log(run.log);
  std::vector<std::string> texts;
  for (std::string line; std::getline(log, line);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, log_line)) << line;
    texts.push_back(m[1]);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Echo ready", "hi, \xc3\xa9\\x01 there"}));
}

// Every way of ending, on a board that has said its line and then is silent, and what each gives.
TEST(MonitorTest, EachWayOfEndingHasItsExitCode) {
  struct Case {
    const char* name;
    bool interactive;
    std::string keys;         // typed once the board's line is shown
    bool input_ends = false;  // standard input comes to its end at once (a pipe, /dev/null)
    std::string until;
    bool timeout = false;
    bool cancel = false;  // the cancel flag (SIGINT, SIGTERM) is set once the line is shown
    ExitCode code;
    std::string err_has;    // the last line on standard error, or "" for none of the monitor's own
    std::string sent = {};  // what reached the board
  };
  const Case cases[] = {
      {"QuitKey", true, "ab\x1d", false, "", false, false, ExitCode::kSuccess, "", "ab"},
      {"CtrlCKey", true, "\x03", false, "", false, false, ExitCode::kSuccess, ""},
      {"QuitKeyBeforeTheText", true, "\x1d", false, "PASS", false, false, ExitCode::kCancelled, ""},
      {"Signal", false, "", false, "", false, true, ExitCode::kSuccess, ""},
      {"SignalBeforeTheText", false, "", false, "PASS", false, true, ExitCode::kCancelled, ""},
      {"TimeOut", false, "", false, "", true, false, ExitCode::kMonitorTimeout, "Monitor timeout: 0.3 s passed\n"},
      {"TimeOutBeforeTheText", false, "", false, "PASS", true, false, ExitCode::kMonitorTimeout,
       "Monitor timeout: 0.3 s passed before the text came: \"PASS\"\n"},
      // The end of standard input does not end the monitor; from a pipe the quit keys are bytes
      // for the board like any other.
      {"InputEnds", false, "", true, "", true, false, ExitCode::kMonitorTimeout, "0.3 s passed\n"},
      {"PipedQuitKeys", false, "\x1d\x03", false, "", true, false, ExitCode::kMonitorTimeout, "0.3 s passed\n",
       "\x1d\x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLine line("Hello\r\n");
    std::ostringstream out;
    std::atomic<bool> cancel{false};
    auto typing = TypeAfter(out, "Hello\n", c.keys);
    ScriptedKeyboard keyboard(c.interactive, [&] {
      KeyboardInput input = typing();
      if (!input.bytes.empty() || out.str().find("Hello\n") != std::string::npos) cancel = c.cancel;
      input.ended = c.input_ends;
      return input;
    });
    MonitorOptions options;
    options.until = c.until;
    if (c.timeout) options.timeout_s = 0.3;
    const auto start = std::chrono::steady_clock::now();
    const MonitorRun run =
        Monitor({{"/dev/ttyUSB0", &line}}, options, keyboard, out, MonitorView::kText, false, &cancel);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out, "Hello\n");
    EXPECT_EQ(line.sent, c.sent);
    const std::string first = std::string(
                                  "Monitor on /dev/ttyUSB0 at 9600 bit/s, 8N1. Set the board to user mode and "
                                  "reset it. ") +
                              (c.interactive ? "Ctrl-] quits.\n" : "Ctrl-C quits.\n");
    ASSERT_EQ(run.err.rfind(first, 0), 0u) << run.err;
    if (c.err_has.empty()) {
      EXPECT_EQ(run.err, first);
    } else {
      EXPECT_TRUE(run.err.size() >= c.err_has.size() &&
                  run.err.compare(run.err.size() - c.err_has.size(), c.err_has.size(), c.err_has) == 0)
          << run.err;
    }
    if (c.timeout) {
      EXPECT_GE(seconds, 0.3);
    }
  }
}

// Several boards: each line is whole, with its port in front; each board's text ends that board,
// and the monitor ends when every board has said it. With --json each line is an event.
TEST(MonitorTest, SeveralBoardsGetAPrefixPerLineAndJsonAnEventPerLine) {
  for (const MonitorView view : {MonitorView::kText, MonitorView::kJson}) {
    SCOPED_TRACE(view == MonitorView::kJson ? "json" : "text");
    EchoBoard a, b;
    ASSERT_TRUE(a.programmed() && b.programmed());
    std::ostringstream out;
    int typed = 0;
    ScriptedKeyboard keyboard(false, [&out, &typed] {
      // Typed once both boards are ready: goes to both, each echoes it.
      KeyboardInput input;
      const std::string text = out.str();
      std::size_t ready = 0;
      for (std::size_t at = text.find("Echo ready"); at != std::string::npos; at = text.find("Echo ready", at + 1)) {
        ++ready;
      }
      if (ready == 2 && typed++ == 0) input.bytes = "go\rnext";
      return input;
    });
    MonitorOptions options;
    options.until = "go";
    options.simulated = true;
    const MonitorRun run = Monitor({{"a", a.line()}, {"b", b.line()}}, options, keyboard, out, view);
    EXPECT_EQ(run.code, ExitCode::kSuccess) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    if (view == MonitorView::kText) {
      // "go" ends each board, so "next" is not shown.
      EXPECT_EQ(lines, (std::vector<std::string>{"a: Echo ready", "a: go", "b: Echo ready", "b: go"}));
      EXPECT_NE(run.log.find("Z a: Echo ready\n"), std::string::npos) << run.log;
      EXPECT_EQ(run.err.rfind("Monitor on a, b at 9600 bit/s, 8N1. Ctrl-C quits.\n", 0), 0u) << run.err;
    } else {
      std::map<std::string, int> events;
      for (const testing::JsonObject& o : testing::ParseJsonLines(run.out)) {
        ASSERT_EQ(o.count("!bad"), 0u) << run.out;
        const std::string event = testing::Str(o, "event");
        ++events[event + " " + testing::Str(o, "port") +
                 (event == "monitor_line" ? " " + testing::Str(o, "text") : std::string())];
        if (event == "monitor_end") {
          EXPECT_EQ(std::get<bool>(o.at("ok")), true);
          EXPECT_EQ(testing::Num(o, "exit_code"), 0);
        }
        if (event == "monitor_start") {
          EXPECT_EQ(testing::Num(o, "bit_rate"), 9600);
        }
        if (event == "monitor_line") {
          EXPECT_TRUE(std::regex_match(testing::Str(o, "time"), std::regex(R"(\d{4}-.*\.\d{3}Z)")));
        }
      }
      EXPECT_EQ(events, (std::map<std::string, int>{{"monitor_start a", 1},
                                                    {"monitor_start b", 1},
                                                    {"monitor_line a Echo ready", 1},
                                                    {"monitor_line b Echo ready", 1},
                                                    {"monitor_line a go", 1},
                                                    {"monitor_line b go", 1},
                                                    {"monitor_end a", 1},
                                                    {"monitor_end b", 1}}));
      EXPECT_EQ(run.err, "");
    }
  }
}

// After a flash the writer program's 'T' (its receive time-out) is not the board's: it is left out.
// Any other first byte is, and --monitor-raw passes every byte unchanged.
TEST(MonitorTest, TheWriterProgramsLastAnswerIsLeftOutAndRawPassesBytes) {
  struct Case {
    bool writer_runs, raw;
    std::string from_board, out;
  };
  const Case cases[] = {
      {true, false, "THi\r\n", "Hi\n"},
      {true, false, "Hi\r\n", "Hi\n"},
      {false, false, "THi\r\n", "THi\n"},
      {false, true, "T\x01Hi\r\n", "T\x01Hi\r\n"},
  };
  for (const Case& c : cases) {
    ScriptedLine line(c.from_board);
    std::ostringstream out;
    ScriptedKeyboard keyboard(false, {});
    MonitorOptions options;
    options.writer_runs = c.writer_runs;
    options.raw = c.raw;
    options.until = "Hi";
    const MonitorRun run = Monitor({{"p", &line}}, options, keyboard, out, MonitorView::kQuiet);
    EXPECT_EQ(run.code, ExitCode::kSuccess);
    // The monitor ends once "Hi" came; what followed it is not read.
    EXPECT_EQ(run.out, c.out.substr(0, c.out.find("Hi") + 2) + (c.raw ? "" : "\n")) << c.from_board;
    EXPECT_EQ(run.err, "");
  }
}

// The simulated board's CPU stops on what it cannot run: the monitor says so once, and goes on until
// it is ended.
TEST(MonitorTest, ASimulatedCpuThatStopsIsReported) {
  testing::LoadPattern(256, 0);  // the reset vector leads out of the flash memory
  sim::Board board;
  board.PowerOnBootMode();
  RecordingReporter reporter;
  std::atomic<bool> cancel{false};
  BoardUi ui(reporter, 0, "sim", cancel);
  ASSERT_EQ(RunBoard("sim", sim::SimulatedPortOpener(board), 256, ui).code, ExitCode::kSuccess);
  ResetIntoUserMode(board);
  const std::unique_ptr<link::SerialLine> line = MakeUserModeLine(board, &reporter);
  line->Setup();
  std::ostringstream out;
  ScriptedKeyboard keyboard(false, {});
  MonitorOptions options;
  options.simulated = true;
  options.timeout_s = 0.3;
  const std::size_t errors_before = reporter.Of(Event::Kind::kError).size();
  const MonitorRun run = Monitor({{"sim", line.get()}}, options, keyboard, out);
  EXPECT_EQ(run.code, ExitCode::kMonitorTimeout);
  const std::vector<Event> errors = reporter.Of(Event::Kind::kError);
  ASSERT_EQ(errors.size(), errors_before + 1);
  EXPECT_EQ(errors.back().message.rfind("The simulated CPU has stopped: ", 0), 0u) << errors.back().message;
}

// A port that goes away (an adapter pulled out) ends its board's monitor with the port lost code and
// a reason line; with several boards the others go on, and the worst outcome is the exit code.
TEST(MonitorTest, ALostPortEndsItsBoardWithTheLostCode) {
  ScriptedLine pulled("Hi\r\n"), stays("Ho\r\n");
  pulled.lost_once_read = true;
  {
    std::ostringstream out;
    ScriptedKeyboard keyboard(false, {});
    const MonitorRun run = Monitor({{"COM5", &pulled}}, MonitorOptions{}, keyboard, out);
    EXPECT_EQ(run.code, ExitCode::kPortLost);
    EXPECT_EQ(run.out, "Hi\n");
    EXPECT_NE(run.err.find("The port was lost during the monitor.\nthe serial port stopped working"), std::string::npos)
        << run.err;
  }
  ScriptedLine pulled_again("Hi\r\n");
  pulled_again.lost_once_read = true;
  std::ostringstream out;
  ScriptedKeyboard keyboard(false, {});
  MonitorOptions options;
  options.timeout_s = 0.3;
  const MonitorRun run =
      Monitor({{"COM5", &pulled_again}, {"COM6", &stays}}, options, keyboard, out, MonitorView::kJson);
  EXPECT_EQ(run.code, ExitCode::kPortLost);
  std::map<std::string, std::string> ends;
  for (const testing::JsonObject& o : testing::ParseJsonLines(run.out)) {
    if (testing::Str(o, "event") == "monitor_end") {
      ends[testing::Str(o, "port")] = testing::Str(o, "class") + " " + testing::Str(o, "reason");
    }
  }
  EXPECT_EQ(ends, (std::map<std::string, std::string>{
                      {"COM5", "port-lost the serial port stopped working: the adapter may have been unplugged"},
                      {"COM6", "monitor-timeout "}}));
}

TEST(MonitorTest, APortThatCannotTakeTheRateEndsWithThePortCode) {
  ScriptedLine line("");
  line.takes_rates = false;
  std::ostringstream out;
  ScriptedKeyboard keyboard(false, {});
  MonitorOptions options;
  options.bit_rate = 115200;
  const MonitorRun run = Monitor({{"COM3", &line}}, options, keyboard, out);
  EXPECT_EQ(run.code, ExitCode::kPort);
  EXPECT_NE(run.err.find("The port cannot take the monitor's rate of 115200 bit/s\n"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace zq::cli
