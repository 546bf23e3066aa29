// Scenarios: the file's format and its refusals, every step kind held and failed on a probe
// firmware (scenario_probe.c), and the reports' escaping.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/flash.h"
#include "sim/chip/ports.h"
#include "sim/cpu/bus.h"
#include "sim/scenario/report.h"
#include "sim/scenario/runner.h"
#include "sim/scenario/scenario_file.h"

namespace zq::sim::scenario {
namespace {

// States are counted at this clock, so a state is 62.5 ns: 1 us is 16 states, 1 ms is 16,000 and 1
// s is 16,000,000. The parser turns durations into states with it, and the expected numbers below
// are written as products of these factors, so a change here breaks them all.
constexpr double kClock = 16e6;

// The example of the format as its documentation shows it.
constexpr const char* kExample = R"(name: button toggles the LED and the console answers
timeout: 5s
steps:
  - wait-serial: "ready"                   # SCI1
  - write-serial: "hello\r"                # to SCI1 at the rate the firmware set
  - wait-serial: {text: "HELLO", timeout: 200ms}
  - set-pin: {pin: P8.0, value: 0}         # also NMI, IRQ0-5
  - delay: 20ms
  - set-pin: {pin: p8.0, value: 1}
  - wait-pin: {pin: P4.0, value: 1, timeout: 100us}
  - expect-pin: {pin: P4.0, value: 1}
  - expect-period: {pin: P4.0, period: 100ms, tolerance: 1%, edges: 10}
  - reset: {}                              # the RES pin
  - expect-memory: {address: 0xFFEF20, bytes: "01 02"}
  - wait-serial:
      text: "zero"
      channel: sci0
)";

// Parses the documented example once and then checks it step by step: first the kinds in order,
// then the fields each kind fills. The size is asserted before the loop and the fixed indices,
// because a shorter list would make them read past the end of the vector.
TEST(ScenarioFile, ReadsEveryStepOfTheExample) {
  const LoadResult loaded = ParseScenario(kExample, kClock);
  ASSERT_TRUE(loaded.scenario) << loaded.error;
  const Scenario& s = *loaded.scenario;
  EXPECT_EQ(s.name, "button toggles the LED and the console answers");
  // 5 s is 80,000,000 states; the value is stored in states, not in seconds.
  EXPECT_EQ(s.timeout, 5 * 16'000'000);
  using K = Step::Kind;
  const std::vector<K> kinds = {K::kWaitSerial,   K::kWriteSerial, K::kWaitSerial,   K::kSetPin,
                                K::kDelay,        K::kSetPin,      K::kWaitPin,      K::kExpectPin,
                                K::kExpectPeriod, K::kReset,       K::kExpectMemory, K::kWaitSerial};
  ASSERT_EQ(s.steps.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(s.steps[i].kind, kinds[i]) << i;
  const std::vector<Step>& st = s.steps;
  EXPECT_EQ(st[0].text, "ready");
  EXPECT_EQ(st[0].line, 4);
  // The source text leaves out the list dash and the trailing comment.
  EXPECT_EQ(st[0].source, "wait-serial: \"ready\"");
  // A step without a time-out of its own leaves the field unset, with no default filled in. Such a
  // wait is then bounded by the scenario's time-out, as the run case
  // WaitSerialMeetsTheScenarioTimeout shows.
  EXPECT_FALSE(st[0].timeout);
  // In the raw string \r is a backslash and a letter; the YAML double quotes turn it into the
  // carriage return expected here.
  EXPECT_EQ(st[1].text, "hello\r");
  EXPECT_EQ(st[2].timeout, 200 * 16'000);
  EXPECT_EQ(st[3].pin, Ports::Find("P8.0"));
  // The level is kept as the character written, since expect-pin also takes z for a floating pin.
  EXPECT_EQ(st[3].level, '0');
  EXPECT_EQ(st[4].duration, 20 * 16'000);
  // The file writes this one as "p8.0": pin names are matched without regard to case.
  EXPECT_EQ(st[5].pin, Ports::Find("P8.0"));
  EXPECT_EQ(st[6].timeout, 100 * 16);
  EXPECT_EQ(st[8].period, 100 * 16'000);
  // A percentage is stored as a fraction, so 1% of the 100 ms period allows 1 ms either way.
  EXPECT_DOUBLE_EQ(st[8].tolerance, 0.01);
  EXPECT_EQ(st[8].edges, 10);
  EXPECT_EQ(st[10].address, 0xFFEF20u);
  EXPECT_EQ(st[10].bytes, (std::vector<std::uint8_t>{0x01, 0x02}));
  EXPECT_EQ(st[11].channel, Channel::kSci0);
  // A step in block form carries the line of its dash, not that of its last key.
  EXPECT_EQ(st[11].line, 15);
  // A step over several lines is shown in its flow form.
  EXPECT_NE(st[11].source.find("channel: sci0"), std::string::npos) << st[11].source;
}

// AN0 to AN7 are other names for P7.0 to P7.7, so a step finds the same pin by either. The unit
// decides the kind: a V or v makes a voltage, a bare number a converter code. A code is taken only
// under the ANn name, which is why P7.2 is given a voltage here; the refusals below hold the other
// half of that rule.
TEST(ScenarioFile, ReadsAnAnalogueInputAsAVoltageOrACode) {
  const LoadResult loaded = ParseScenario(
      "name: knob\nsteps:\n  - set-analog: {pin: AN0, value: 1.65V}\n  - set-analog: {pin: an7, value: 512}\n"
      "  - set-analog: {pin: P7.2, value: 0.5v}\n",
      kClock);
  ASSERT_TRUE(loaded.scenario) << loaded.error;
  const std::vector<Step>& st = loaded.scenario->steps;
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(st[0].kind, Step::Kind::kSetAnalog);
  EXPECT_EQ(st[0].pin, Ports::Find("P7.0"));
  EXPECT_EQ(st[0].analog.kind, PinDrive::Kind::kVolts);
  EXPECT_DOUBLE_EQ(st[0].analog.value, 1.65);
  EXPECT_EQ(st[1].pin, Ports::Find("P7.7"));
  EXPECT_EQ(st[1].analog.kind, PinDrive::Kind::kCode);
  // The code is stored as written. It becomes a voltage only when the ports are asked for one with
  // a reference, as the converter test further down does.
  EXPECT_DOUBLE_EQ(st[1].analog.value, 512);
  EXPECT_EQ(st[2].analog.kind, PinDrive::Kind::kVolts);
  EXPECT_DOUBLE_EQ(st[2].analog.value, 0.5);
}

TEST(ScenarioFile, StepsOnOneLineAreShownEachAsItself) {
  const LoadResult loaded =
      ParseScenario("name: t\nsteps: [{delay: 1ms}, {wait-serial: {text: x, timeout: 2ms}}]  # two\n", kClock);
  ASSERT_TRUE(loaded.scenario) << loaded.error;
  EXPECT_EQ(loaded.scenario->steps[0].source, "{delay: 1ms}");
  EXPECT_EQ(loaded.scenario->steps[1].source, "{wait-serial: {text: x, timeout: 2ms}}");
  EXPECT_EQ(loaded.scenario->steps[1].timeout, 2 * 16'000);
}

// One scenario that the parser must refuse. The steps are raw YAML and need their own two-space
// indent and final newline, because they are pasted directly below the two fixed lines.
struct Refused {
  const char* name;
  const char* steps;  // below "name: t" and "steps:" (lines 1 and 2); the first step is line 3
  const char* error;  // what the error starts with
};

// A failing case is named by its name, not printed as the bytes of the struct.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class ScenarioFileRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(ScenarioFileRefuses, NamingTheLine) {
  const std::string text = std::string("name: t\nsteps:\n") + GetParam().steps;
  const LoadResult loaded = ParseScenario(text, kClock);
  EXPECT_FALSE(loaded.scenario);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The rest of the error is free to change without breaking a case.
  EXPECT_EQ(loaded.error.rfind(GetParam().error, 0), 0u) << loaded.error;
}

// The name of a case becomes part of the test's name through the function at the end, so it has to
// be unique and made of letters and digits. TooFewEdges marks the lower bound of expect-period:
// one whole cycle lies between the first and the third edge, so 3 is the least that can be
// measured.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioFileRefuses,
    ::testing::Values(
        Refused{"UnknownStep", "  - delay: 1ms\n  - press: {pin: P8.0}\n", "line 4: unknown step \"press\""},
        Refused{"UnknownKey", "  - wait-pin: {pin: P4.0, value: 1, timout: 1s}\n",
                "line 3: unknown key \"timout\" in wait-pin"},
        Refused{"UnknownKeyInBlockForm", "  - expect-period:\n      pin: P4.0\n      period: 1ms\n      edge: 4\n",
                "line 6: unknown key \"edge\""},
        Refused{"KeyTwice", "  - set-pin: {pin: P8.0, pin: P8.1, value: 1}\n", "line 3: \"pin\" given twice"},
        Refused{"MissingKey", "  - set-pin: {pin: P8.0}\n", "line 3: set-pin needs \"value\""},
        Refused{"DurationWithoutUnit", "  - delay: 20\n", "line 3: delay: bad duration \"20\""},
        Refused{"BadTimeout", "  - wait-serial: {text: x, timeout: soon}\n", "line 3: wait-serial timeout: bad"},
        Refused{"UnknownPin", "  - expect-pin: {pin: P4.9, value: 1}\n", "line 3: unknown pin \"P4.9\""},
        Refused{"FloatingIsNoDrive", "  - set-pin: {pin: P8.0, value: z}\n", "line 3: bad value \"z\""},
        Refused{"AnalogueOnADigitalPin", "  - set-analog: {pin: P4.0, value: 1V}\n",
                "line 3: set-analog: P4.0 is no analogue input (AN0-AN7, P7.0-P7.7)"},
        Refused{"AnalogueCodeTooHigh", "  - set-analog: {pin: AN0, value: 1024}\n",
                "line 3: bad value \"1024\": a voltage (1.65V) or a code 0-1023"},
        Refused{"AnalogueCodeOnlyByItsAnName", "  - set-analog: {pin: P7.0, value: 512}\n",
                "line 3: bad value \"512\": a voltage (1.65V)"},
        Refused{"AnalogueNeedsAValue", "  - set-analog: {pin: AN0}\n", "line 3: set-analog needs \"value\""},
        Refused{"BadLevel", "  - wait-pin: {pin: P4.0, value: 2}\n", "line 3: bad value \"2\""},
        Refused{"BadChannel", "  - write-serial: {text: x, channel: sci2}\n", "line 3: bad channel \"sci2\""},
        Refused{"EmptyText", "  - wait-serial: \"\"\n", "line 3: wait-serial: empty text"},
        Refused{"BadBytes", "  - expect-memory: {address: 0xFFEF20, bytes: \"01 123\"}\n", "line 3: bytes: bad"},
        Refused{"AddressTooHigh", "  - expect-memory: {address: 0x1000000, bytes: \"01\"}\n",
                "line 3: address: bad address"},
        Refused{"ToleranceWithoutUnit", "  - expect-period: {pin: P4.0, period: 1ms, tolerance: 1}\n",
                "line 3: tolerance: bad value \"1\""},
        Refused{"TooFewEdges", "  - expect-period: {pin: P4.0, period: 1ms, edges: 2}\n", "line 3: edges: \"2\""},
        Refused{"ResetTakesNoKeys", "  - reset: {hard: 1}\n", "line 3: reset: takes no keys"},
        Refused{"NotAStep", "  - delay\n", "line 3: expected a step"},
        Refused{"TwoStepsInOne", "  - {delay: 1ms, reset: {}}\n", "line 3: expected a step"},
        Refused{"NoSteps", "  []\n", "line 3: steps: expected a list"}, Refused{"NotYaml", "  - [\n", "line 4: "}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST(ScenarioFile, RefusesTheScenarioLevelWithTheLine) {
  EXPECT_EQ(ParseScenario("name: t\nsteps:\n  - delay: 1ms\nnmae: x\n", kClock)
                .error.rfind("line 4: unknown key \"nmae\"", 0),
            0u);
  EXPECT_EQ(ParseScenario("steps:\n  - delay: 1ms\n", kClock).error.rfind("line 1: the scenario needs \"name\"", 0),
            0u);
  EXPECT_EQ(
      ParseScenario("name: t\ntimeout: 5\nsteps:\n  - delay: 1ms\n", kClock).error.rfind("line 2: timeout: bad", 0),
      0u);
  // A file that cannot be read has no line to name, so the error has to carry the path instead.
  const LoadResult missing = LoadScenarioFile("/nonexistent/scenario.yaml", kClock);
  EXPECT_FALSE(missing.scenario);
  EXPECT_NE(missing.error.find("/nonexistent/scenario.yaml"), std::string::npos) << missing.error;
}

// The value parsers on their own, each with the forms it takes and those it refuses. A refusal is
// an empty optional, which lets the step parser add the line and the key to the message.
TEST(ScenarioValues, ReadTheirForms) {
  EXPECT_EQ(ParseDuration("500ms", kClock), 8'000'000);
  EXPECT_EQ(ParseDuration("2s", kClock), 32'000'000);
  EXPECT_EQ(ParseDuration("100us", kClock), 1600);
  // Fractions and a space before the unit are allowed: 1.5 x 16,000 is 24,000 states.
  EXPECT_EQ(ParseDuration("1.5 ms", kClock), 24'000);
  // 250 ns at 62.5 ns a state is exactly 4 states.
  EXPECT_EQ(ParseDuration("250ns", kClock), 4);
  EXPECT_FALSE(ParseDuration("5", kClock));
  EXPECT_FALSE(ParseDuration("-1ms", kClock));
  EXPECT_FALSE(ParseDuration("1h", kClock));
  EXPECT_DOUBLE_EQ(*ParsePercent("1%"), 0.01);
  EXPECT_DOUBLE_EQ(*ParsePercent("0.5 %"), 0.005);
  EXPECT_FALSE(ParsePercent("1"));
  EXPECT_FALSE(ParsePercent("%"));
  EXPECT_FALSE(ParsePercent("101%"));
  EXPECT_EQ(ParseAddress("0xFFEF20"), 0xFFEF20u);
  // The decimal form of the same address: 16,777,216 - 4,320 = 16,772,896.
  EXPECT_EQ(ParseAddress("16772896"), 0xFFEF20u);
  // One past 0xFFFFFF, the highest address of the 24-bit space.
  EXPECT_FALSE(ParseAddress("0x1000000"));
  EXPECT_FALSE(ParseAddress("0xG0"));
  EXPECT_FALSE(ParseAddress("12a"));
  EXPECT_EQ(ParseBytes("01 02"), (std::vector<std::uint8_t>{1, 2}));
  // Bytes are hexadecimal with or without 0x, and a comma separates them as well as a space.
  // Without the prefix, "20" is therefore 0x20 and not twenty.
  EXPECT_EQ(ParseBytes("0x1f,0x20 ff"), (std::vector<std::uint8_t>{0x1F, 0x20, 0xFF}));
  EXPECT_FALSE(ParseBytes(""));
  EXPECT_FALSE(ParseBytes("100"));
  EXPECT_FALSE(ParseBytes("0g"));
}

// ---- runs on the probe firmware ----

#ifdef ZQ_SCENARIO_PROBE
class ProbeBoard {
 public:
  // Copies the firmware into flash before power-on, so that the CPU finds it there when it starts.
  // The check is an EXPECT because gtest's ASSERT macros return from the function, which a
  // constructor does not allow.
  ProbeBoard() {
    std::ifstream in(ZQ_SCENARIO_PROBE, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(image.empty()) << ZQ_SCENARIO_PROBE;
    std::copy(image.begin(), image.end(), board.flash().MutableContents());
    board.PowerOnUserMode();
  }
  // Parses the YAML and runs it on this board from the state the board is in. It may be called
  // again: the second scenario goes on where the first stopped, with the firmware still running. A
  // scenario that does not parse fails the test through the EXPECT and gives back a default
  // result, so the outcome of such a run means nothing.
  RunResult Run(const std::string& yaml) {
    const LoadResult loaded = ParseScenario(yaml, kClock);
    EXPECT_TRUE(loaded.scenario) << loaded.error;
    if (!loaded.scenario) return {};
    scenario_ = *loaded.scenario;
    return scenario::Run(board, scenario_);
  }
  // Public, so that a test can set registers, add listeners and read the time between runs.
  Board board;

 private:
  // Kept as a member because a result's steps point at the steps of the scenario that ran. The
  // results are valid only as long as this object lives, and the next Run overwrites what an
  // earlier result points to.
  Scenario scenario_;
};
#endif

// One scenario on the probe with the way it must end. Steps count from 1, and the failing step is
// the one that notices: in WaitSerialFirmwareHalts, step 2 sends "halt" and completes, and the
// wait in step 3 fails.
struct RunCase {
  const char* name;
  const char* steps;  // below "name: probe", "timeout: TIMEOUT", "fail-text: PANIC" and "steps:"
  Outcome outcome;
  int failed_step;      // 0 when it passes
  const char* message;  // in the failed step's message (or the run's), or empty
  // Last and with a default, so that only the cases about the scenario's own time-out need to give
  // it.
  const char* timeout = "3s";
};

// A failing case is named by its name, not printed as the bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ScenarioRun : public ::testing::TestWithParam<RunCase> {};

// Each case powers on a board of its own, so no pin level, memory or serial text carries over from
// another case. The fail text is set for all of them; only a case that makes the firmware send
// PANIC meets it.
TEST_P(ScenarioRun, EndsAsExpected) {
#ifndef ZQ_SCENARIO_PROBE
  GTEST_SKIP() << "needs gcc-h8300-hms for the probe firmware";
#else
  const RunCase& c = GetParam();
  ProbeBoard probe;
  const RunResult r =
      probe.Run(std::string("name: probe\ntimeout: ") + c.timeout + "\nfail-text: PANIC\nsteps:\n" + c.steps);
  // Compared by name, so that a mismatch prints the words of the two outcomes and not two numbers.
  EXPECT_EQ(OutcomeName(r.outcome), OutcomeName(c.outcome)) << r.message;
  EXPECT_EQ(r.failed_step, c.failed_step) << r.message;
  // A search anywhere in the message, so that a case can quote just the part it is about.
  EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
  // A fail text can arrive during any step, so its message opens with the words "fail text" and
  // not with the step's number, though failed_step still holds it.
  if (c.failed_step > 0) {
    // The message names the step by number and as written.
    EXPECT_EQ(
        r.message.rfind(c.outcome == Outcome::kFailText ? "fail text" : "step " + std::to_string(c.failed_step), 0), 0u)
        << r.message;
  }
#endif
}

// The probe sends "zero\r\n" on SCI0 and then "ready\r\n" on SCI1 about 4.7 ms after it starts its
// 10 ms tick, at rates other than the host's default (the hosts follow the firmware's); P4.0
// changes every 50 ms of the tick from then on, 46 ms after "ready".
INSTANTIATE_TEST_SUITE_P(
    Steps, ScenarioRun,
    ::testing::Values(
        // wait-serial
        RunCase{"WaitSerialText", "  - wait-serial: \"ready\\r\\n\"\n", Outcome::kPassed, 0, ""},
        RunCase{"WaitSerialOnSci0", "  - wait-serial: {text: \"zero\", channel: sci0, timeout: 20ms}\n",
                Outcome::kPassed, 0, ""},
        RunCase{"WaitSerialTimesOut", "  - wait-serial: {text: \"nothing\", timeout: 20ms}\n", Outcome::kTimedOut, 1,
                "waited 20 ms for \"nothing\" on SCI1; saw \"ready\\r\\n\""},
        RunCase{"WaitSerialMeetsTheScenarioTimeout", "  - wait-serial: \"nothing\"\n", Outcome::kTimedOut, 1,
                "the scenario's time-out of 50 ms ran out", "50ms"},
        RunCase{"WaitSerialMatchesOnlyAfterTheLastMatch",
                "  - wait-serial: \"ready\"\n  - wait-serial: {text: \"ready\", timeout: 30ms}\n", Outcome::kTimedOut,
                2, "saw \"\\r\\n\""},
        RunCase{"WaitSerialFirmwareHalts",
                "  - wait-serial: \"ready\\r\\n\"\n  - write-serial: \"halt\\r\"\n  - wait-serial: \"never\"\n",
                Outcome::kFailed, 3, "the firmware ended before: the firmware halted with interrupts masked"},
        RunCase{"WaitSerialFirmwareSleeps",
                "  - wait-serial: \"ready\\r\\n\"\n  - write-serial: \"sleep\\r\"\n  - wait-serial: \"never\"\n",
                Outcome::kFailed, 3, "went to sleep with nothing to wake it"},
        RunCase{"WaitSerialCpuStops",
                "  - wait-serial: \"ready\\r\\n\"\n  - write-serial: \"bad\\r\"\n  - wait-serial: \"never\"\n",
                Outcome::kFailed, 3, "the CPU stopped"},
        RunCase{"FailText", "  - wait-serial: \"ready\\r\\n\"\n  - write-serial: \"panic\\r\"\n  - delay: 100ms\n",
                Outcome::kFailText, 3, "fail text \"PANIC\" arrived on SCI1"},
        // write-serial
        RunCase{"WriteSerialAnswered",
                "  - wait-serial: \"ready\\r\\n\"\n  - write-serial: \"abc\\r\"\n"
                "  - wait-serial: {text: \"ABC\\r\\n\", timeout: 10ms}\n",
                Outcome::kPassed, 0, ""},
        RunCase{"WriteSerialOnSci0",
                "  - wait-serial: {text: \"zero\\r\\n\", channel: sci0}\n  - wait-serial: \"ready\\r\\n\"\n"
                "  - write-serial: {text: q, channel: sci0}\n"
                "  - wait-serial: {text: Q, channel: sci0, timeout: 3ms}\n",
                Outcome::kPassed, 0, ""},
        RunCase{"WriteSerialAnswerTooSlowForItsTimeout",
                "  - wait-serial: \"ready\\r\\n\"\n  - write-serial: \"abc\\r\"\n"
                "  - wait-serial: {text: \"ABC\\r\\n\", timeout: 1ms}\n",
                Outcome::kTimedOut, 3, "waited 1 ms for \"ABC\\r\\n\""},
        // set-pin and wait-pin
        RunCase{"SetPinPressesTheButton",
                "  - wait-serial: ready\n  - set-pin: {pin: IRQ0, value: 0}\n"
                "  - wait-pin: {pin: P4.1, value: 1, timeout: 100us}\n  - set-pin: {pin: irq0, value: 1}\n"
                "  - delay: 100us\n  - expect-memory: {address: 0xFFFD02, bytes: \"01\"}\n",
                Outcome::kPassed, 0, ""},
        RunCase{"WaitPinTimesOut", "  - wait-serial: ready\n  - wait-pin: {pin: P4.1, value: 1, timeout: 20ms}\n",
                Outcome::kTimedOut, 2, "waited 20 ms for P4.1 at 1; it stayed at 0"},
        RunCase{"WaitPinOnTheBlink", "  - wait-serial: ready\n  - wait-pin: {pin: P4.0, value: 1, timeout: 50ms}\n",
                Outcome::kPassed, 0, ""},
        RunCase{"WaitPinBlinkTooLate", "  - wait-serial: ready\n  - wait-pin: {pin: P4.0, value: 1, timeout: 40ms}\n",
                Outcome::kTimedOut, 2, "it stayed at 0"},
        // delay and expect-pin
        RunCase{"DelayThenPinLevels",
                "  - wait-serial: ready\n  - expect-pin: {pin: P4.0, value: 0}\n  - delay: 50ms\n"
                "  - expect-pin: {pin: P4.0, value: 1}\n  - expect-pin: {pin: P5.0, value: z}\n",
                Outcome::kPassed, 0, ""},
        RunCase{"ExpectPinWrongLevel", "  - wait-serial: ready\n  - expect-pin: {pin: P4.1, value: 1}\n",
                Outcome::kFailed, 2, "expected P4.1 at 1; saw 0"},
        RunCase{"DelayBeyondTheScenarioTimeout", "  - delay: 2s\n", Outcome::kTimedOut, 1,
                "the scenario's time-out of 1 s ran out", "1s"},
        // expect-period
        RunCase{"ExpectPeriodHolds", "  - expect-period: {pin: P4.0, period: 100ms, tolerance: 0.1%, edges: 6}\n",
                Outcome::kPassed, 0, ""},
        RunCase{"ExpectPeriodToleranceAsTime",
                "  - expect-period: {pin: P4.0, period: 100ms, tolerance: 100us, edges: 3}\n", Outcome::kPassed, 0, ""},
        RunCase{"ExpectPeriodOff", "  - expect-period: {pin: P4.0, period: 80ms, tolerance: 1%, edges: 4}\n",
                Outcome::kFailed, 1, "expected a period of 80 ms +- 800 us on P4.0; cycle 1 of 2 lasted 100"},
        RunCase{"ExpectPeriodGivenAsHalfTheCycle", "  - expect-period: {pin: P4.0, period: 50ms, edges: 3}\n",
                Outcome::kFailed, 1, "ms (each level lasts the period: a cycle is a high and a low time"},
        RunCase{"ExpectPeriodOfAStillPin", "  - expect-period: {pin: P4.1, period: 10ms, edges: 3, timeout: 50ms}\n",
                Outcome::kTimedOut, 1, "waited 50 ms for 3 edges of P4.1; saw 0"},
        // reset
        RunCase{"ResetStartsTheFirmwareAgain",
                "  - wait-serial: ready\n  - expect-memory: {address: 0xFFFD00, bytes: \"01 02\"}\n  - reset: {}\n"
                "  - delay: 200us\n  - expect-memory: {address: 0xFFFD00, bytes: \"AA AA\"}\n"
                "  - wait-serial: {text: ready, timeout: 20ms}\n",
                Outcome::kPassed, 0, ""},
        RunCase{"AfterAResetOnlyNewOutputCounts",
                "  - delay: 10ms\n  - reset: {}\n  - wait-serial: {text: ready, timeout: 1ms}\n", Outcome::kTimedOut, 3,
                "saw \"\""},
        RunCase{"ResetThenTooEarly",
                "  - wait-serial: ready\n  - reset:\n  - expect-memory: {address: 0xFFFD00, bytes: \"AA AA\"}\n",
                Outcome::kFailed, 3, "expected AA AA at 0xFFFD00; saw 01 02"},
        // expect-memory
        RunCase{"ExpectMemoryDecimalAddress",
                "  - wait-serial: ready\n  - expect-memory: {address: 16776448, bytes: [1, 0x02]}\n", Outcome::kPassed,
                0, ""},
        RunCase{"ExpectMemoryDiffers",
                "  - wait-serial: ready\n  - expect-memory: {address: 0xFFFD00, bytes: \"01 03\"}\n", Outcome::kFailed,
                2, "expected 01 03 at 0xFFFD00; saw 01 02"},
        RunCase{"ExpectMemoryUnmapped", "  - expect-memory: {address: 0x100000, bytes: \"00\"}\n", Outcome::kFailed, 1,
                "0x100000 is not memory that can be read"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// The shared and analogue pins a scenario drives reach the modules that read them: a voltage and a
// code on the A/D converter's inputs, and edges on TIOCA2 that channel 2 of the 16-bit timer
// captures (set up here, beside the probe's own use of channel 0).
TEST(ScenarioRun, SetAnalogAndSetPinReachTheConverterAndATimerCapture) {
#ifndef ZQ_SCENARIO_PROBE
  GTEST_SKIP() << "needs gcc-h8300-hms for the probe firmware";
#else
  ProbeBoard probe;
  // The probe starts its 10 ms tick before it sends "ready", so after this run its own timer
  // set-up is done and cannot undo the register writes below.
  ASSERT_EQ(OutcomeName(probe.Run("name: start\nsteps:\n  - wait-serial: ready\n").outcome),
            OutcomeName(Outcome::kPassed));
  Bus& bus = probe.board.bus();
  bus.Write8(0xFFFF78, 0x23);  // TCR2: clear on GRA (at its capture), phi/8
  bus.Write8(0xFFFF79, 0x0C);  // TIOR2: GRA2 captures on the falling edge
  // Sets only bit 2, which starts channel 2, and keeps the others: channel 0 must go on running
  // for the probe's tick.
  bus.Write8(0xFFFF60, static_cast<std::uint8_t>(bus.Read8(0xFFFF60) | 0x04));
  // Continues on the same board. TIOCA2 and PA.6 are two names of one pin, so the four set-pin
  // steps make two falling edges on it, 1 ms apart. The first capture clears the counter and the
  // second reads the time since then.
  const RunResult r = probe.Run(
      "name: inputs\nsteps:\n  - set-analog: {pin: AN0, value: 1.65V}\n  - set-analog: {pin: an1, value: 512}\n"
      "  - set-pin: {pin: TIOCA2, value: 1}\n  - set-pin: {pin: TIOCA2, value: 0}\n  - delay: 1ms\n"
      "  - set-pin: {pin: PA.6, value: 1}\n  - set-pin: {pin: PA.6, value: 0}\n");
  ASSERT_EQ(OutcomeName(r.outcome), OutcomeName(Outcome::kPassed)) << r.message;
  EXPECT_DOUBLE_EQ(probe.board.ports().Analog(Ports::Find("AN0"), 3.3), 1.65);
  // A code is driven as the middle of its step, hence the added half: 512.5 x 3.3 / 1024 is about
  // 1.6516 V. With the voltage at the bottom of the step, rounding could make the converter read
  // 511.
  EXPECT_NEAR(probe.board.ports().Analog(Ports::Find("AN1"), 3.3), 512.5 * 3.3 / 1024, 1e-9);
  // The second falling edge, 1 ms (2000 counts at phi/8) after the first, which cleared TCNT.
  const int gra2 = (bus.Read8(0xFFFF7C) << 8) | bus.Read8(0xFFFF7D);
  // 1 ms is 16,000 states, and divided by 8 that is 2000 counts. The margin of 2 counts is 16
  // states, or 1 us.
  EXPECT_NEAR(gra2, 2000, 2);
  // The capture flag shows that an edge really was captured on this channel.
  EXPECT_NE(bus.Read8(0xFFFF64) & 0x04, 0) << "IMFA2";
#endif
}

// Runs one scenario on two fresh boards and asks for equal states, not for close ones. Anything
// taken from the host, such as its clock or thread timing, would show up here as a difference in a
// step's start or end.
TEST(ScenarioRun, GivesTheSameTimesOnEveryRun) {
#ifndef ZQ_SCENARIO_PROBE
  GTEST_SKIP() << "needs gcc-h8300-hms for the probe firmware";
#else
  const std::string yaml =
      "name: twice\nsteps:\n  - wait-serial: \"ready\\r\\n\"\n  - write-serial: \"abc\\r\"\n  - wait-serial: ABC\n"
      "  - set-pin: {pin: IRQ0, value: 0}\n  - wait-pin: {pin: P4.1, value: 1}\n"
      "  - expect-period: {pin: P4.0, period: 100ms, edges: 3}\n";
  ProbeBoard a;
  ProbeBoard b;
  const RunResult ra = a.Run(yaml);
  const RunResult rb = b.Run(yaml);
  ASSERT_EQ(ra.outcome, Outcome::kPassed) << ra.message;
  // Asserted, because the loop reads both lists with the index of the first.
  ASSERT_EQ(ra.steps.size(), rb.steps.size());
  for (std::size_t i = 0; i < ra.steps.size(); ++i) {
    EXPECT_EQ(ra.steps[i].start, rb.steps[i].start) << i;
    EXPECT_EQ(ra.steps[i].end, rb.steps[i].end) << i;
  }
  EXPECT_EQ(ra.output[0], rb.output[0]);
  // The wait ends where the text arrived: the board stops there, not at some later look.
  EXPECT_EQ(a.board.Now(), b.board.Now());
#endif
}

TEST(ScenarioRun, WaitPinEndsAtTheStateThePinChanged) {
#ifndef ZQ_SCENARIO_PROBE
  GTEST_SKIP() << "needs gcc-h8300-hms for the probe firmware";
#else
  // A listener of its own sees when P4.0 rises; the wait must end right there, within the
  // instruction that wrote the port, not at a sampling point after it.
  class Rise final : public PinListener {
   public:
    // Keeps the first rise only, with 0 standing for "not seen yet". Without that test a later
    // rise of the blinking pin would overwrite the time the wait is compared with.
    void OnPin(int pin, PinLevel level, States t) override {
      if (pin == Ports::Find("P4.0") && level == PinLevel::kHigh && at == 0) at = t;
    }
    States at = 0;
  } rise;
  ProbeBoard probe;
  // The listener is added before the run so that it cannot miss the first rise. As rise is
  // declared before probe it is destroyed after it, so the board never outlives its listener, even
  // when an ASSERT leaves the test before the removal at the end.
  probe.board.ports().AddListener(&rise);
  const RunResult r = probe.Run("name: rise\nsteps:\n  - wait-pin: {pin: P4.0, value: 1}\n");
  ASSERT_EQ(r.outcome, Outcome::kPassed) << r.message;
  // Without a recorded rise, the comparisons below would measure from state 0 and say nothing
  // about the wait.
  ASSERT_NE(rise.at, 0u);
  EXPECT_GE(probe.board.Now(), rise.at);
  // 40 states are 2.5 us, room for the rest of the instruction that wrote the port. A wait that
  // looked at the pin only at intervals would stop later than that.
  EXPECT_LT(probe.board.Now() - rise.at, 40u) << "states after the port write";
  probe.board.ports().RemoveListener(&rise);
#endif
}

// ---- reports ----

TEST(ScenarioReport, EscapesEveryTextForXmlAndJson) {
  // The scenario and its results are built by hand, so this test needs no firmware and can hold
  // bytes that a real run would seldom bring.
  Step step;
  step.kind = Step::Kind::kWaitSerial;
  step.source = "wait-serial: \"<a&b>\"";
  Scenario s;
  s.name = "quote \" and 'apostrophe'";
  s.steps = {step};
  RunResult r;
  r.outcome = Outcome::kTimedOut;
  r.failed_step = 1;
  r.message = "step 1 (wait-serial: \"<a&b>\") at 1.000000 s: saw \x01";
  // Three kinds of bytes at once: markup characters, a valid UTF-8 letter (C3 A9) that has to
  // survive, and bytes that cannot stand as they are, namely the controls 01 and 1B and the
  // invalid UTF-8 FF FE.
  r.output[0] = "ok <tag> & \xC3\xA9 \x01\x1B \xFF\xFE\r\n";
  // The result holds a pointer into s.steps, so that vector must not grow or be replaced until the
  // reports are written. The step runs from state 0 to 16,000,000, which the report shows as
  // 1.000000 s.
  r.steps.push_back(StepResult{1, &s.steps[0], 0, 16'000'000, false, "waited"});
  r.end = 16'000'000;
  RunResult passed;
  passed.steps.push_back(StepResult{1, &s.steps[0], 0, 8'000'000, true, "found"});
  passed.end = 8'000'000;
  // The totals add up over the suites: 1.0 s and 0.5 s give 1.500000, and the timed-out run counts
  // as a failure, not as an error.
  const std::string xml = JunitReport({{"suite <1>", &s, &r}, {"second.yaml", &s, &passed}});
  EXPECT_NE(xml.find("<testsuites name=\"zq5826-sim\" tests=\"2\" failures=\"1\" errors=\"0\" time=\"1.500000\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testsuite name=\"suite &lt;1&gt;\" tests=\"1\" failures=\"1\""), std::string::npos);
  EXPECT_NE(xml.find("<testsuite name=\"second.yaml\" tests=\"1\" failures=\"0\""), std::string::npos);
  EXPECT_NE(xml.find("<testcase name=\"quote &quot; and &apos;apostrophe&apos;\""), std::string::npos) << xml;
  // XML 1.0 has no way to hold the bytes 01 and 1B, not even as references, so they appear as the
  // visible text \x01 and \x1B. CR and LF become references, because an XML parser would otherwise
  // turn a raw CR LF into a single LF.
  EXPECT_NE(xml.find("<system-out>ok &lt;tag&gt; &amp; \xC3\xA9 \\x01\\x1B \\xFF\\xFE&#13;&#10;</system-out>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure type=\"timed-out\" message=\"step 1 (wait-serial: &quot;&lt;a&amp;b&gt;&quot;)"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("time=\"1.000000\""), std::string::npos);
  EXPECT_NE(xml.find("<property name=\"step 1\" value=\"0.000000 s - 1.000000 s FAILED"), std::string::npos);
  // Goes over the whole document, so that a text put in by some path that does not escape it is
  // caught too. LF is the one control byte allowed, for the report's own line ends.
  for (char c : xml) {
    // Where char is signed, the bytes of the UTF-8 letter would be negative and fail the
    // comparison with 0x20; the cast prevents that.
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 0x20 || c == '\n') << "raw control byte " << static_cast<int>(b);
    EXPECT_NE(b, 0xFF);
  }
  EXPECT_EQ(JsonEscape("a\"b\\c\r\n\x01\xC3\xA9\xFF"), "a\\\"b\\\\c\\r\\n\\u0001\xC3\xA9\\u00FF");
  // The 9 is an arbitrary exit status: the caller chooses it, and it must appear in the result as
  // given, not be worked out from the outcome.
  const std::string json = JsonResult(s, r, 9);
  EXPECT_NE(json.find("\"outcome\":\"timed-out\",\"status\":9,\"failed_step\":1"), std::string::npos) << json;
}

}  // namespace
}  // namespace zq::sim::scenario
