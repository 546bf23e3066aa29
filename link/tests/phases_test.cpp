// The three phases against a scripted line: the exact bytes, answers, messages, pumps, window
// changes and the single close on every path.
#include "link/phases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "image/image_buffer.h"
#include "link/loader.h"
#include "link/messages.h"
#include "link/tests/fake_line.h"

namespace zq::link {
namespace {

using testing::Answer;
using testing::Answers;
using testing::BlockAnswers;
using testing::EndsWithErrorThenClose;
using testing::HandshakeAnswers;
using testing::LoaderAnswers;
using testing::OpenScripted;
using testing::RecordingUi;
using testing::Trace;

// ---------------------------------------------------------------------------------------------
// Boot handshake

struct HandshakeCase {
  const char* name;
  Answers answers;
  int result;
  std::string message;  // empty on success
  std::size_t bytes_sent;
};

void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class HandshakeTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(HandshakeTest, SendsTheRunAndChecksBothAnswers) {
  const HandshakeCase& c = GetParam();
  Trace trace;
  RecordingUi ui(trace);
  PortHandle port = OpenScripted(trace, c.answers);

  EXPECT_EQ(BootHandshake(port, ui), c.result);

  std::vector<std::uint8_t> expected(11, 0x00);
  expected.push_back(0x55);
  expected.resize(c.bytes_sent);
  EXPECT_EQ(trace.sent, expected);
  EXPECT_TRUE(std::all_of(trace.send_sizes.begin(), trace.send_sizes.end(), [](auto n) { return n == 1; }));
  // No pump, no cancel test, no progress window in this phase.
  EXPECT_EQ(trace.Count("pump"), 0);
  EXPECT_EQ(ui.cancel_reads, 0);
  EXPECT_EQ(trace.Count("show") + trace.Count("hide"), 0);
  if (c.result == 1) {
    EXPECT_TRUE(trace.Errors().empty());
    EXPECT_EQ(trace.closes, 0);
    ClosePort(port);
  } else {
    EXPECT_EQ(trace.Errors(), std::vector<std::string>{c.message});
    EXPECT_TRUE(EndsWithErrorThenClose(trace));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HandshakeTest,
    ::testing::Values(HandshakeCase{"Success", {0x00, 0xAA}, 1, "", 12},
                      HandshakeCase{"NoTarget", {}, -1, "Handshake timeout Error[00]", 11},
                      HandshakeCase{"WrongRateAnswer", {0xFF}, -1, "Handshake Error[00-FF]", 11},
                      HandshakeCase{"LeadingZeroUppercase", {0x0A}, -1, "Handshake Error[00-0A]", 11},
                      HandshakeCase{"SilentAfterConfirm", {0x00}, -1, "Handshake timeout Error[AA]", 12},
                      // Exactly one answer is taken after the run: a second 0x00 answers the 0x55.
                      HandshakeCase{"TwoZeros", {0x00, 0x00}, -1, "Handshake Error[AA-00]", 12},
                      HandshakeCase{"LowercaseWouldBeWrong", {0x00, 0xAB}, -1, "Handshake Error[AA-AB]", 12}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Loader transfer

// The bytes the loader transfer sends when it runs to the end: the size, then the loader image.
std::vector<std::uint8_t> LoaderStream() {
  std::vector<std::uint8_t> out{0x03, 0x00};
  out.insert(out.end(), LoaderImage().begin(), LoaderImage().end());
  return out;
}

constexpr std::size_t kAckAnswer = 2 + kLoaderSize;  // index of the erase acknowledgement in the script

struct LoaderFaultCase {
  const char* name;
  std::size_t answer_index;  // which answer of a good run is replaced
  bool silent;               // none instead of a byte
  int wrong_byte;            // the byte received instead (-1: the sent byte with all bits flipped)
  std::string message;
  std::size_t bytes_sent;  // size bytes plus loader bytes on the line when the phase stopped
  int pumps;               // loader bytes echoed correctly before it stopped
};

void PrintTo(const LoaderFaultCase& c, std::ostream* os) { *os << c.name; }

class LoaderFaultTest : public ::testing::TestWithParam<LoaderFaultCase> {};

TEST_P(LoaderFaultTest, StopsAtTheFirstBadAnswerWithItsMessage) {
  const LoaderFaultCase& c = GetParam();
  Answers answers = LoaderAnswers();
  Answer& a = answers[c.answer_index];
  a = c.silent ? Answer{} : Answer{static_cast<std::uint8_t>(c.wrong_byte >= 0 ? c.wrong_byte : ~*a)};
  Trace trace;
  RecordingUi ui(trace);

  EXPECT_EQ(SendLoader(OpenScripted(trace, answers), ui), -1);

  std::vector<std::uint8_t> expected = LoaderStream();
  expected.resize(c.bytes_sent);
  EXPECT_EQ(trace.sent, expected);
  EXPECT_EQ(trace.Errors(), std::vector<std::string>{c.message});
  EXPECT_TRUE(EndsWithErrorThenClose(trace));
  // One cancel test and one pump per correctly echoed loader byte; the window stays on the screen.
  EXPECT_EQ(trace.Count("pump"), c.pumps);
  EXPECT_EQ(ui.cancel_reads, c.pumps);
  EXPECT_EQ(trace.Count("hide"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LoaderFaultTest,
    ::testing::Values(
        LoaderFaultCase{"SizeHighSilent", 0, true, 0, "Boot Loader Echoback Error[Size H]", 1, 0},
        LoaderFaultCase{"SizeHighWrong", 0, false, 0x00, "Boot Loader Echoback Error[Size H]", 1, 0},
        LoaderFaultCase{"SizeLowWrong", 1, false, 0x03, "Boot Loader Echoback Error[Size L]", 2, 0},
        LoaderFaultCase{"SizeLowSilent", 1, true, 0, "Boot Loader Echoback Error[Size L]", 2, 0},
        LoaderFaultCase{"FirstByteWrong", 2, false, -1, "Boot Loader Echoback Error[@000]", 3, 0},
        LoaderFaultCase{"Byte100Silent", 2 + 100, true, 0, "Boot Loader Echoback Error[@064]", 2 + 101, 100},
        LoaderFaultCase{"Byte100Wrong", 2 + 100, false, -1, "Boot Loader Echoback Error[@064]", 2 + 101, 100},
        LoaderFaultCase{"LastByteWrong", 2 + 767, false, -1, "Boot Loader Echoback Error[@2FF]", 2 + 768, 767},
        LoaderFaultCase{"EraseAckLate", kAckAnswer, true, 0, "Handshake timeout [Flash erased ACK]", 770, 768},
        LoaderFaultCase{"EraseFailed", kAckAnswer, false, 0xFF, "Invalid responce from ZQ5826 [AA-FF]", 770, 768},
        LoaderFaultCase{"WriterSilent", kAckAnswer + 1, true, 0, "Write Program Handshake timeout [41]", 770, 768},
        LoaderFaultCase{"WriterWrongStart", kAckAnswer + 1, false, 0x47, "Invalid responce from ZQ5826 [41-47]", 770,
                        768},
        LoaderFaultCase{"AWithoutG", kAckAnswer + 2, true, 0, "Write Program Handshake timeout [47]", 770, 768},
        LoaderFaultCase{"AThenError", kAckAnswer + 2, false, 0x45, "Invalid responce from ZQ5826 [47-45]", 770, 768}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderTransfer, SendsSizeAndImageOneByteAtATimeAndPumpsAfterEachEcho) {
  Trace trace;
  RecordingUi ui(trace);
  PortHandle port = OpenScripted(trace, LoaderAnswers());

  EXPECT_EQ(SendLoader(port, ui), 1);

  EXPECT_EQ(trace.sent, LoaderStream());
  EXPECT_EQ(trace.send_sizes, std::vector<std::size_t>(770, 1));
  EXPECT_EQ(trace.Count("pump"), 768);
  EXPECT_EQ(trace.Count("recv"), 773);
  // No pump after the size echoes or the three acknowledgements: the events run
  // send recv send recv (size), then send recv pump per loader byte, then recv recv recv.
  const std::vector<std::string> head(trace.events.begin(), trace.events.begin() + 7);
  EXPECT_EQ(head, (std::vector<std::string>{"send", "recv", "send", "recv", "send", "recv", "pump"}));
  const std::vector<std::string> tail(trace.events.end() - 4, trace.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"pump", "recv", "recv", "recv"}));
  EXPECT_EQ(trace.closes, 0);
  EXPECT_TRUE(trace.Errors().empty());
  ClosePort(port);
}

TEST(LoaderTransfer, CancelDuringTheEchoOfByte100StopsAfterByte101) {
  Trace trace;
  RecordingUi ui(trace);
  // The pump after byte 100 handles the Cancel.
  ui.on_pump = [&](int n) { ui.cancel = ui.cancel || n == 100; };

  EXPECT_EQ(SendLoader(OpenScripted(trace, LoaderAnswers()), ui), -1);

  std::vector<std::uint8_t> expected = LoaderStream();
  expected.resize(2 + 102);  // bytes 0 to 101
  EXPECT_EQ(trace.sent, expected);
  const std::vector<std::string> tail(trace.events.end() - 5, trace.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "send", "recv", "hide",
                      "error Program transfer canceled. Please power off ZQ5826 to retry programming.", "close"}));
  EXPECT_EQ(trace.closes, 1);
}

TEST(LoaderTransfer, CancelAfterTheLastByteIsLeftToTheContentsTransfer) {
  Trace trace;
  RecordingUi ui(trace);
  ui.on_pump = [&](int n) { ui.cancel = ui.cancel || n == 767; };
  Answers answers = LoaderAnswers();
  const Answers blocks = BlockAnswers(4);
  answers.insert(answers.end(), blocks.begin(), blocks.end());
  PortHandle port = OpenScripted(trace, answers);

  // The three acknowledgements are still read and the phase succeeds.
  ASSERT_EQ(SendLoader(port, ui), 1);
  EXPECT_EQ(trace.Count("recv"), 773);
  EXPECT_EQ(trace.closes, 0);

  // The contents transfer then sends no block at all: it shows the window, hides it and says so.
  const std::size_t sent_before = trace.sent.size();
  const std::size_t events_before = trace.events.size();
  EXPECT_EQ(SendContents(port, 128, ui), -1);
  EXPECT_EQ(trace.sent.size(), sent_before);
  const std::vector<std::string> contents(trace.events.begin() + static_cast<long>(events_before), trace.events.end());
  EXPECT_EQ(contents, (std::vector<std::string>{
                          "text Sending Flash Memory Contents (0%)", "show", "hide",
                          "error Programming canceled. Please power off ZQ5826 to retry programming.", "close"}));
}

// ---------------------------------------------------------------------------------------------
// Flash contents transfer

// Fills the image buffer with a pattern in which every block differs from its neighbours.
void FillImagePattern() {
  auto& image = image::ImageBuffer();
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 13) ^ (i >> 8));
}

// The progress texts of a good run, each with the number of blocks answered when it was set.
std::vector<std::pair<int, int>> ProgressOf(std::int32_t send_length) {
  Trace trace;
  RecordingUi ui(trace);
  PortHandle port = OpenScripted(trace, BlockAnswers(static_cast<std::size_t>(send_length) / 32));
  EXPECT_EQ(SendContents(port, send_length, ui), 1);
  ClosePort(port);
  std::vector<std::pair<int, int>> out;
  int answered = 0;
  const std::string prefix = "text Sending Flash Memory Contents (";
  for (const std::string& e : trace.events) {
    if (e == "recv") ++answered;
    if (e.rfind(prefix, 0) == 0) out.emplace_back(std::stoi(e.substr(prefix.size())), answered);
  }
  return out;
}

struct ProgressCase {
  std::int32_t send_length;
  std::vector<std::pair<int, int>> expected;  // (percentage, block after which it is shown)
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << "send length " << c.send_length; }

class ProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTest, PercentagesAppearAfterTheBlocksOfTheTable) {
  EXPECT_EQ(ProgressOf(GetParam().send_length), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    SendLengths, ProgressTest,
    ::testing::Values(
        ProgressCase{0, {{0, 0}}}, ProgressCase{32, {{0, 0}, {10, 1}}},
        ProgressCase{96, {{0, 0}, {10, 1}, {20, 2}, {30, 3}}},
        ProgressCase{320, {{0, 0}, {10, 2}, {20, 3}, {30, 4}, {40, 5}, {50, 6}, {60, 7}, {70, 8}, {80, 9}, {90, 10}}},
        ProgressCase{1024,
                     {{0, 0},
                      {10, 4},
                      {20, 7},
                      {30, 10},
                      {40, 13},
                      {50, 16},
                      {60, 20},
                      {70, 23},
                      {80, 26},
                      {90, 29},
                      {100, 32}}}),
    [](const auto& info) { return "Length" + std::to_string(info.param.send_length); });

TEST(ContentsTransfer, FullImageProgressMatchesTheTable) {
  // 131072: 10 after block 410, 20 after 820, 90 after 3687, 100 after the last.
  const auto full = ProgressOf(131072);
  ASSERT_EQ(full.size(), 11u);
  EXPECT_EQ(full[1], (std::pair<int, int>{10, 410}));
  EXPECT_EQ(full[2], (std::pair<int, int>{20, 820}));
  EXPECT_EQ(full[9], (std::pair<int, int>{90, 3687}));
  EXPECT_EQ(full[10], (std::pair<int, int>{100, 4096}));
  // 131040: 10 after block 410, 90 after 3686, and 100 is never shown.
  const auto short_by_one = ProgressOf(131040);
  ASSERT_EQ(short_by_one.size(), 10u);
  EXPECT_EQ(short_by_one[1], (std::pair<int, int>{10, 410}));
  EXPECT_EQ(short_by_one[9], (std::pair<int, int>{90, 3686}));
}

TEST(ContentsTransfer, SendsEveryBlockInACommandFrameAndPumpsAfterTheText) {
  FillImagePattern();
  Trace trace;
  RecordingUi ui(trace);
  PortHandle port = OpenScripted(trace, BlockAnswers(4096));

  EXPECT_EQ(SendContents(port, 131072, ui), 1);

  std::vector<std::uint8_t> expected;
  std::vector<std::size_t> sizes;
  const auto& image = image::ImageBuffer();
  for (std::size_t offset = 0; offset < image.size(); offset += 32) {
    expected.insert(expected.end(), {0x57, 0x22});
    expected.insert(expected.end(), image.begin() + static_cast<long>(offset),
                    image.begin() + static_cast<long>(offset) + 32);
    sizes.insert(sizes.end(), {1, 1, 32});
  }
  EXPECT_EQ(trace.sent, expected);
  EXPECT_EQ(trace.send_sizes, sizes);
  // Text, show, then per block: three sends and the answer, the text when it changes, one pump.
  const std::vector<std::string> head(trace.events.begin(), trace.events.begin() + 8);
  EXPECT_EQ(head, (std::vector<std::string>{"text Sending Flash Memory Contents (0%)", "show", "send", "send", "send",
                                            "recv", "pump", "send"}));
  const std::vector<std::string> tail(trace.events.end() - 3, trace.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"recv", "text Sending Flash Memory Contents (100%)", "pump"}));
  EXPECT_EQ(trace.Count("pump"), 4096);
  EXPECT_EQ(trace.closes, 0);
  ClosePort(port);
}

struct ContentsFaultCase {
  const char* name;
  std::size_t block;  // counting from 1
  Answer answer;
  std::string message;
};

void PrintTo(const ContentsFaultCase& c, std::ostream* os) { *os << c.name; }

class ContentsFaultTest : public ::testing::TestWithParam<ContentsFaultCase> {};

TEST_P(ContentsFaultTest, StopsAtTheUnconfirmedBlock) {
  const ContentsFaultCase& c = GetParam();
  Answers answers = BlockAnswers(10);
  answers[c.block - 1] = c.answer;
  Trace trace;
  RecordingUi ui(trace);

  EXPECT_EQ(SendContents(OpenScripted(trace, answers), 320, ui), -1);

  EXPECT_EQ(trace.sent.size(), c.block * 34);
  EXPECT_EQ(trace.Errors(), std::vector<std::string>{c.message});
  EXPECT_TRUE(EndsWithErrorThenClose(trace));
  EXPECT_EQ(trace.Count("hide"), 0);  // the window stays behind the error box
  EXPECT_EQ(trace.Count("pump"), static_cast<int>(c.block) - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ContentsFaultTest,
    ::testing::Values(ContentsFaultCase{"ErrorCodeE", 1, Answer{0x45}, "Flash Programming Error (Code=E)"},
                      ContentsFaultCase{"TimeoutCodeT", 4, Answer{0x54}, "Flash Programming Error (Code=T)"},
                      ContentsFaultCase{"NoAnswerToThirdBlock", 3, Answer{}, "Flash Programming Error (Timeout)"},
                      ContentsFaultCase{"NoAnswerToLastBlock", 10, Answer{}, "Flash Programming Error (Timeout)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is sent between a frame and its answer, so a byte found waiting before a frame, or
// right after the last answer, is one answer too many: the run is out of step and must not end as a
// success. The extra byte is the code of the failure.
struct ContentsStrayCase {
  const char* name;
  std::size_t after_answers;  // the extra byte is there once this many blocks are answered
  std::uint8_t byte;
  std::size_t frames_sent;
};

void PrintTo(const ContentsStrayCase& c, std::ostream* os) { *os << c.name; }

class ContentsStrayTest : public ::testing::TestWithParam<ContentsStrayCase> {};

TEST_P(ContentsStrayTest, AnExtraAnswerFailsWithItsCodeAndSendsNothingMore) {
  const ContentsStrayCase& c = GetParam();
  Trace trace;
  RecordingUi ui(trace);

  EXPECT_EQ(SendContents(OpenScripted(trace, BlockAnswers(10), {{c.after_answers, c.byte}}), 320, ui), -1);

  EXPECT_EQ(trace.sent.size(), c.frames_sent * 34);
  EXPECT_EQ(trace.Errors(), std::vector<std::string>{text::BlockCode(c.byte)});
  EXPECT_TRUE(EndsWithErrorThenClose(trace));
}

INSTANTIATE_TEST_SUITE_P(Extras, ContentsStrayTest,
                         ::testing::Values(ContentsStrayCase{"LeftOverBeforeTheFirstFrame", 0, 0x47, 0},
                                           ContentsStrayCase{"DoubledAnswerToBlock3", 3, 0x47, 3},
                                           ContentsStrayCase{"LateErrorCodeAfterBlock5", 5, 0x45, 5},
                                           ContentsStrayCase{"OneMoreAfterTheLastBlock", 10, 0x47, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// The writer's own time-out code after the last answer is no extra answer: the writer sends it once
// it has answered every frame and waited in vain for another (a board run faster than real time
// sends it within the host's last look).
TEST(ContentsLastLook, TheWritersTimeoutCodeAfterTheLastBlockIsNoExtraAnswer) {
  Trace trace;
  RecordingUi ui(trace);

  const PortHandle port = OpenScripted(trace, BlockAnswers(10), {{10, 0x54}});

  EXPECT_EQ(SendContents(port, 320, ui), 1);

  EXPECT_EQ(trace.sent.size(), 10u * 34);
  EXPECT_TRUE(trace.Errors().empty());
  ClosePort(port);  // a run that succeeds leaves the port to its caller
}

struct ContentsCancelCase {
  const char* name;
  int cancel_in_pump;  // -1: the flag is already set on entry
  std::size_t blocks_sent;
};

void PrintTo(const ContentsCancelCase& c, std::ostream* os) { *os << c.name; }

class ContentsCancelTest : public ::testing::TestWithParam<ContentsCancelCase> {};

TEST_P(ContentsCancelTest, HidesTheWindowThenSaysSo) {
  const ContentsCancelCase& c = GetParam();
  Trace trace;
  RecordingUi ui(trace);
  ui.cancel = c.cancel_in_pump < 0;
  ui.on_pump = [&](int n) { ui.cancel = ui.cancel || n == c.cancel_in_pump; };

  EXPECT_EQ(SendContents(OpenScripted(trace, BlockAnswers(10)), 320, ui), -1);

  EXPECT_EQ(trace.sent.size(), c.blocks_sent * 34);
  EXPECT_EQ(trace.Count("recv"), static_cast<int>(c.blocks_sent));
  const std::vector<std::string> tail(trace.events.end() - 3, trace.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "hide", "error Programming canceled. Please power off ZQ5826 to retry programming.", "close"}));
  EXPECT_EQ(trace.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, ContentsCancelTest,
                         ::testing::Values(ContentsCancelCase{"WhileBlock5IsAnswered", 4, 5},
                                           ContentsCancelCase{"AfterTheLastBlock", 9, 10},
                                           ContentsCancelCase{"AlreadySetOnEntry", -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContentsTransfer, SendLengthOutsideTheImageIsBroughtInsideIt) {
  // Every block must lie inside the image buffer, whatever a caller passes.
  const std::vector<std::pair<std::int32_t, std::size_t>> cases{
      {-1, 0}, {100, 4}, {131041, 4096}, {131073, 4096}, {0x7FFFFFFF, 4096}};
  for (const auto& [length, blocks] : cases) {
    Trace trace;
    RecordingUi ui(trace);
    PortHandle port = OpenScripted(trace, BlockAnswers(4096));
    EXPECT_EQ(SendContents(port, length, ui), 1) << length;
    EXPECT_EQ(trace.sent.size(), blocks * 34) << length;
    ClosePort(port);
  }
}

// ---------------------------------------------------------------------------------------------
// Port primitives around a handle

TEST(PortPrimitives, FailedOpenGivesTheInvalidHandleAndTheCallsIgnoreIt) {
  EXPECT_EQ(OpenPort("COM1", [](const std::string&) { return std::unique_ptr<SerialLine>(); }), kInvalidPort);
  EXPECT_EQ(OpenPort("COM1", PortOpener{}), kInvalidPort);
  SetupPort(kInvalidPort);
  const std::uint8_t byte = 0;
  SendBytes(kInvalidPort, &byte, 1);
  EXPECT_EQ(ReceiveByte(kInvalidPort), std::nullopt);
  ClosePort(kInvalidPort);
}

TEST(PortPrimitives, OpenerSeesTheStoredNameAndTheLineIsUsedUntilClosed) {
  Trace trace;
  std::string asked;
  PortHandle port = OpenPort("COM3", [&](const std::string& name) {
    asked = name;
    return std::make_unique<testing::RecordingLine>(trace, std::make_unique<testing::ScriptedLine>(Answers{0x41}));
  });
  ASSERT_NE(port, kInvalidPort);
  EXPECT_EQ(asked, "COM3");
  SetupPort(port);
  const std::uint8_t bytes[] = {1, 2, 3};
  SendBytes(port, bytes, 3);
  EXPECT_EQ(ReceiveByte(port), Answer{0x41});
  EXPECT_EQ(ReceiveByte(port), std::nullopt);
  EXPECT_EQ(trace.setups, 1);
  EXPECT_EQ(trace.sent, (std::vector<std::uint8_t>{1, 2, 3}));
  ClosePort(port);
  EXPECT_EQ(trace.closes, 1);
}

}  // namespace
}  // namespace zq::link
