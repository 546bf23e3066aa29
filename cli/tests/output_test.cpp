// The output side: JSON escaping and parsing back, the display helpers, and how each reporter
// places progress, errors and results.
#include <gtest/gtest.h>

#include <optional>

#include <atomic>
#include <memory>
#include <sstream>

#include "cli/board_ui.h"
#include "cli/flash_run.h"
#include "cli/json.h"
#include "cli/port_list.h"
#include "cli/reporters.h"
#include "cli/tests/test_support.h"
#include "image/safe_text.h"
#include "link/messages.h"

namespace zq::cli {
namespace {

TEST(JsonTest, EveryByteValueSurvivesARoundTripAndTheLineStaysAscii) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string line = JsonLine().Text("message", all).Int("n", -5).Bool("ok", false).str();
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "raw byte " << int(byte);
  }
  const auto parsed = testing::ParseJsonObject(line);
  ASSERT_TRUE(parsed) << line;
  EXPECT_EQ(testing::Str(*parsed, "message"), all);
  EXPECT_EQ(testing::Num(*parsed, "n"), -5);
  EXPECT_EQ(std::get<bool>(parsed->at("ok")), false);
}

TEST(JsonTest, TextsAreEscapedWhereJsonRequiresIt) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {std::string("Code=\x1b"), "Code=\\u001B"},
      {std::string("Code=\xff"), "Code=\\u00FF"},
      {std::string("a\0b", 3), "a\\u0000b"},
      {"caf\xc3\xa9.bin", "caf\xc3\xa9.bin"},                            // valid UTF-8 as it is
      {"\xe6\x9d\xb1\xf0\x9f\x94\xa5", "\xe6\x9d\xb1\xf0\x9f\x94\xa5"},  // three and four bytes
      {"caf\xe9", "caf\\u00E9"},                                         // Latin-1, not UTF-8: one invalid byte
      {"\x7f\xc2\x85", "\\u007F\\u0085"},                                // DEL and a C1 control
      {"\xc0\xaf\xed\xa0\x80", "\\u00C0\\u00AF\\u00ED\\u00A0\\u0080"},   // overlong, surrogate
      {"\xe6\x9d", "\\u00E6\\u009D"},                                    // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(image::JsonEscape(c.in), c.out) << c.in;
  EXPECT_EQ(JsonLine().Number("rate", 1.0 / 0.0).str(), "{\"rate\":null}");
}

TEST(DisplayTest, HelpersFormatTheStatusLineFields) {
  EXPECT_EQ(FormatBytes(0), "0 B");
  EXPECT_EQ(FormatBytes(1023), "1023 B");
  EXPECT_EQ(FormatBytes(139264), "136.0 KiB");
  EXPECT_EQ(FormatRate(0.0), "-- B/s");
  EXPECT_EQ(FormatRate(940.4), "940 B/s");
  EXPECT_EQ(FormatRate(2048.0), "2.0 KiB/s");
  EXPECT_EQ(FormatDuration(-1.0), "--:--");
  EXPECT_EQ(FormatDuration(0.4), "0:00");
  EXPECT_EQ(FormatDuration(61.0), "1:01");
  EXPECT_EQ(FormatDuration(3723.0), "1:02:03");
  EXPECT_EQ(ProgressBar(0, 4), "[----]");
  EXPECT_EQ(ProgressBar(50, 4), "[##--]");
  EXPECT_EQ(ProgressBar(130, 4), "[####]");
}

Event BoardEvent(Event::Kind kind, int board, const std::string& port) {
  Event e;
  e.kind = kind;
  e.board = board;
  e.port = port;
  return e;
}

TEST(PortListFormatTest, OneLinePerPortWithWhatIsKnown) {
  const std::vector<link::PortInfo> ports = {
      {"/dev/ttyS0", "", "", "", "", ""},
      {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI-if00-port0", "0403", "6001", "A1B2C3", "FTDI FT232R USB UART"},
  };
  EXPECT_EQ(
      FormatPortList(ports),
      "/dev/ttyS0\n"
      "/dev/ttyUSB0  USB 0403:6001  serial A1B2C3  FTDI FT232R USB UART  /dev/serial/by-id/usb-FTDI-if00-port0\n");
}

TEST(ReporterTest, PlainLinesNameThePortOnlyWithSeveralBoardsAndErrorsGoToTheErrorStream) {
  for (const bool several : {false, true}) {
    std::ostringstream out, err;
    auto reporter = MakePlainReporter(out, err, several);
    Event progress = BoardEvent(Event::Kind::kProgress, 1, "COM2");
    progress.phase = Phase::kContents;
    progress.percent = 40;
    reporter->Report(progress);
    Event tick = BoardEvent(Event::Kind::kTick, 1, "COM2");
    reporter->Report(tick);  // live display only
    Event error = BoardEvent(Event::Kind::kError, 1, "COM2");
    error.message = "Flash Programming Error (Timeout)";
    reporter->Report(error);
    const std::string prefix = several ? "COM2: " : "";
    EXPECT_EQ(out.str(), prefix + "Sending Flash Memory Contents (40%)\n");
    EXPECT_EQ(err.str(), prefix + "Flash Programming Error (Timeout)\n");
  }
}

// A failure whose message shows the board's answer byte as its code also gives the byte in
// hexadecimal: as text, 0xF1 is "\u00F1", which a reader takes for "ñ".
TEST(ReporterTest, JsonErrorsGiveTheAnswerByteInHexBesideTheMessage) {
  // The run's failure carries the board's byte beside the message that shows it as one character.
  struct Case {
    std::string message;
    std::optional<std::uint8_t> answer;
    std::string byte;  // "" when there is none
  };
  const Case cases[] = {
      {link::text::BlockCode(0xF1), 0xF1, "F1"},    {link::text::BlockCode('G'), 'G', "47"},
      {link::text::VerifyCode(0x00), 0x00, "00"},   {"Flash Programming Error (Timeout)", std::nullopt, ""},
      {"Handshake Error[00-FF]", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    const std::unique_ptr<Reporter> json = MakeJsonReporter(out, err, false);
    std::atomic<bool> cancel{false};
    BoardUi ui(*json, 0, "COM1", cancel);
    ui.Failed({link::Step::kContents, {link::StepResult::kFailed, c.message, c.answer}});
    const auto parsed = testing::ParseJsonObject(out.str().substr(0, out.str().find('\n')));
    ASSERT_TRUE(parsed) << out.str();
    EXPECT_EQ(testing::Str(*parsed, "message"), c.message);
    EXPECT_EQ(parsed->count("byte") ? testing::Str(*parsed, "byte") : "", c.byte) << out.str();
  }
}

TEST(ReporterTest, QuietPrintsNothingButErrors) {
  std::ostringstream err;
  auto reporter = MakeQuietReporter(err, false);
  Event result = BoardEvent(Event::Kind::kResult, 0, "COM1");
  result.message = "Programing completed.";
  reporter->Report(BoardEvent(Event::Kind::kPhaseStart, 0, "COM1"));
  reporter->Report(result);
  Event error = BoardEvent(Event::Kind::kError, -1, "");
  error.message = "Error reading x.mot";
  reporter->Report(error);
  reporter->Finish();
  EXPECT_EQ(err.str(), "Error reading x.mot\n");
}

TEST(ReporterTest, TerminalWithSeveralBoardsRedrawsEachBoardsLineAndPrintsErrorsAfterTheDisplay) {
  std::ostringstream out, err;
  auto reporter = MakeTerminalReporter(out, err, {"COM1", "COM2", "COM3"}, [] { return 80; });
  Event start = BoardEvent(Event::Kind::kTick, 2, "COM3");
  start.phase = Phase::kLoader;
  start.total = 770;
  reporter->Report(start);
  Event error = BoardEvent(Event::Kind::kError, 0, "COM1");
  error.message = "Handshake timeout Error[00]";
  reporter->Report(error);
  // While the display is live nothing goes to the error stream (it would scroll the lines away).
  EXPECT_EQ(err.str(), "");
  const std::string drawn = out.str();
  EXPECT_NE(drawn.find("COM1: waiting\nCOM2: waiting\nCOM3: waiting\n"), std::string::npos);
  // Board 3 is one line up from the bottom, board 1 three lines up.
  EXPECT_NE(drawn.find("\x1b[1A\r\x1b[2KCOM3: loader"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\x1b[3A\r\x1b[2KCOM1: FAILED: Handshake timeout Error[00]"), std::string::npos);
  reporter->Finish();
  EXPECT_EQ(err.str(), "COM1: Handshake timeout Error[00]\n");
}

TEST(ReporterTest, TerminalWithOneBoardClearsTheLiveLineBeforeAnError) {
  std::ostringstream out, err;
  auto reporter = MakeTerminalReporter(out, err, {"COM1"}, [] { return 120; });
  Event tick = BoardEvent(Event::Kind::kTick, 0, "COM1");
  tick.phase = Phase::kContents;
  tick.percent = 25;
  tick.bytes = 1024;
  tick.total = 4096;
  tick.rate = 900;
  tick.seconds_left = 3.4;
  reporter->Report(tick);
  EXPECT_EQ(out.str(), "\rcontents  [######------------------]  25%  1.0 KiB / 4.0 KiB  900 B/s  0:03 left");
  Event error = BoardEvent(Event::Kind::kError, 0, "COM1");
  error.message = "Flash Programming Error (Code=E)";
  reporter->Report(error);
  // Blanked out with spaces, no escape sequence.
  EXPECT_EQ(out.str().substr(out.str().size() - 82), "\r" + std::string(80, ' ') + "\r");
  EXPECT_EQ(err.str(), "Flash Programming Error (Code=E)\n");
}

// Half of a 128 KiB image, as the live line of the contents phase gets it.
Event HalfOf128KiB() {
  Event tick = BoardEvent(Event::Kind::kTick, 0, "COM1");
  tick.phase = Phase::kContents;
  tick.percent = 50;
  tick.bytes = 65536;
  tick.total = 131072;
  tick.rate = 11468.8;
  tick.seconds_left = 5.7;
  return tick;
}

TEST(LiveLineTest, FitsTheTerminalDroppingFieldsInOrder) {
  struct Case {
    int columns;
    const char* prefix;
    std::string line;
  };
  const Case cases[] = {
      {120, "", "contents  [############------------]  50%  64.0 KiB / 128.0 KiB  11.2 KiB/s  0:06 left"},
      {87, "", "contents  [############------------]  50%  64.0 KiB / 128.0 KiB  11.2 KiB/s  0:06 left"},
      // First the rate, then the bytes.
      {86, "", "contents  [############------------]  50%  64.0 KiB / 128.0 KiB  0:06 left"},
      {80, "", "contents  [############------------]  50%  64.0 KiB / 128.0 KiB  0:06 left"},
      {60, "", "contents  [############------------]  50%  0:06 left"},
      {53, "", "contents  [############------------]  50%  0:06 left"},
      // Then bar columns, down to ten, and the bar.
      {52, "", "contents  [###########------------]  50%  0:06 left"},
      {40, "", "contents  [#####------]  50%  0:06 left"},
      {39, "", "contents  [#####-----]  50%  0:06 left"},
      {38, "", "contents   50%  0:06 left"},
      // Then the time left; phase and percent stay, and only what is still too long is cut.
      {26, "", "contents   50%  0:06 left"},
      {25, "", "contents   50%"},
      {10, "", "contents "},
      {1, "", ""},
      // With several boards the port comes first and leaves less room.
      {81, "COM1: ", "COM1: contents  [############------------]  50%  64.0 KiB / 128.0 KiB  0:06 left"},
      {80, "COM1: ", "COM1: contents  [############------------]  50%  0:06 left"},
      {40, "COM1: ", "COM1: contents   50%  0:06 left"},
      {12, "/dev/serial/by-id/usb-FTDI: ", "/dev/serial"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LiveLine(c.prefix, HalfOf128KiB(), c.columns), c.line) << c.prefix << c.columns;
  }
}

// The extended writer's contents end with the frame size, which goes first when the line is short.
TEST(LiveLineTest, TheFrameSizeComesLastAndGoesFirst) {
  Event tick = HalfOf128KiB();
  tick.frame_bytes = 3072;
  EXPECT_EQ(
      LiveLine("", tick, 120),
      "contents  [############------------]  50%  64.0 KiB / 128.0 KiB  11.2 KiB/s  0:06 left  frames of 3.0 KiB");
  EXPECT_EQ(LiveLine("", tick, 87),
            "contents  [############------------]  50%  64.0 KiB / 128.0 KiB  11.2 KiB/s  0:06 left");
  tick.frame_bytes = 32;
  EXPECT_EQ(LiveLine("", tick, 120),
            "contents  [############------------]  50%  64.0 KiB / 128.0 KiB  11.2 KiB/s  0:06 left  frames of 32 B");
}

// --json names the frame size on the contents phase's start and on the result of an extended run,
// and leaves it out for the default writer.
TEST(ReporterTest, JsonGivesTheFrameSizeOfAnExtendedRun) {
  for (const std::int32_t frame : {0, 1024}) {
    std::ostringstream out, err;
    const std::unique_ptr<Reporter> json = MakeJsonReporter(out, err, false);
    std::atomic<bool> cancel{false};
    BoardUi ui(*json, 0, "COM1", cancel);
    ui.SetFrameBytes(frame);
    ui.StepBegun(link::Step::kContents, {34 + 64, 64});
    BoardOutcome done{ExitCode::kSuccess, "Programing completed."};
    done.frame_bytes = frame;
    ReportResult(*json, 0, "COM1", done);
    std::istringstream lines(out.str());
    std::vector<testing::JsonObject> objects;
    for (std::string line; std::getline(lines, line);) {
      const auto parsed = testing::ParseJsonObject(line);
      ASSERT_TRUE(parsed) << line;
      objects.push_back(*parsed);
    }
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(testing::Str(objects[0], "event"), "phase_start");
    EXPECT_EQ(objects[0].count("frame_size"), frame > 0 ? 1u : 0u);
    EXPECT_EQ(objects[1].count("frame_size"), frame > 0 ? 1u : 0u);
    if (frame > 0) {
      EXPECT_EQ(std::get<double>(objects[0].at("frame_size")), frame);
      EXPECT_EQ(std::get<double>(objects[1].at("frame_size")), frame);
    }
  }
}

TEST(LiveLineTest, NeverReachesTheLastColumn) {
  // Every field at its widest: a three-part duration, a rate above 1000 KiB/s.
  Event tick = HalfOf128KiB();
  tick.percent = 100;
  tick.bytes = 131071;
  tick.rate = 1234567.0;
  tick.seconds_left = 35999.0;
  for (const char* prefix : {"", "COM1: ", "/dev/serial/by-id/usb-\xE2\x84\xA6-if00: "}) {
    for (int columns = 0; columns <= 140; ++columns) {
      const std::string line = LiveLine(prefix, tick, columns);
      EXPECT_LE(static_cast<int>(line.size()), std::max(columns - 1, 0)) << prefix << columns;
    }
  }
}

TEST(LiveLineTest, CutKeepsUtf8SequencesWhole) {
  const std::string omega = "\xE2\x84\xA6";  // three bytes
  EXPECT_EQ(CutToWidth("ab" + omega + "c", 5), "ab" + omega);
  EXPECT_EQ(CutToWidth("ab" + omega + "c", 4), "ab");
  EXPECT_EQ(CutToWidth("ab" + omega + "c", 3), "ab");
  EXPECT_EQ(CutToWidth("abc", 0), "");
}

TEST(ReporterTest, TerminalFollowsAWidthChangeBetweenRedraws) {
  std::ostringstream out, err;
  int columns = 120;
  auto reporter = MakeTerminalReporter(out, err, {"COM1"}, [&columns] { return columns; });
  reporter->Report(HalfOf128KiB());
  EXPECT_EQ(out.str(), "\rcontents  [############------------]  50%  64.0 KiB / 128.0 KiB  11.2 KiB/s  0:06 left");
  out.str("");
  columns = 30;
  reporter->Report(HalfOf128KiB());
  // Blanks cover what is left of the longer line, as far as the new width goes.
  EXPECT_EQ(out.str(), "\rcontents   50%  0:06 left    ");
}

TEST(ReporterTest, TerminalWithSeveralBoardsCutsALongFailureToTheWidth) {
  std::ostringstream out, err;
  auto reporter = MakeTerminalReporter(out, err, {"COM1", "COM2"}, [] { return 30; });
  Event error = BoardEvent(Event::Kind::kError, 0, "COM1");
  error.message = "Flash Programming Error (Code=E)";
  reporter->Report(error);
  EXPECT_NE(out.str().find("\x1b[2A\r\x1b[2KCOM1: FAILED: Flash Programmi\x1b[2B"), std::string::npos) << out.str();
  reporter->Finish();
  // In full once the display is finished.
  EXPECT_EQ(err.str(), "COM1: Flash Programming Error (Code=E)\n");
}

}  // namespace
}  // namespace zq::cli
