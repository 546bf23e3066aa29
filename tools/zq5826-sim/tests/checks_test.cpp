// The firmware checks of zq5826-sim as a CI job runs them: --expect-text, --fail-text, --timeout and
// --scenario with their exit statuses and the one line that says how the run ended, the JUnit and
// JSON reports, the waveform of a failed run; and zq5826-flash --sim --scenario on what it programmed.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::sim::testing::ChildProgram;
using zq::sim::testing::PrivateFolder;
using zq::sim::testing::ReadText;

#ifdef ZQ_C_ECHO
// One row of the table: the options to add, the exit status to expect and a piece of text to find
// anywhere in standard error. The text may stop short, as in "in 0.0", where the exact time should
// not matter.
struct CheckCase {
  const char* name;
  std::vector<std::string> args;  // after --run ECHO
  int status;
  const char* line;  // in standard error
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside CheckCase.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class QuickChecks : public ::testing::TestWithParam<CheckCase> {};

// The echo sends "Echo ready\r\n" about 11.5 ms after it starts, then waits.
TEST_P(QuickChecks, EndWithTheirStatusAndSayHow) {
  const CheckCase& c = GetParam();
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  std::vector<std::string> args = {ZQ_SIM_PROGRAM, "--run", ZQ_C_ECHO};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // The folder is declared before the child, so it is destroyed after it: the program has ended
  // before its output files are removed.
  ChildProgram sim(args, folder, "sim");
  // Wait comes before the log is searched, because the log is complete only when the program has
  // ended. A run that outlasts Wait's 60 s of wall time is killed and gives -1, which matches no
  // case.
  EXPECT_EQ(sim.Wait(), c.status) << sim.Log();
  EXPECT_NE(sim.Log().find(c.line), std::string::npos) << sim.Log();
}

// Status 0 is a pass, 8 a fail text, 9 a time-out and 2 a bad command line. In TextsOutOfOrder
// "ready" is complete at about 11.521 ms, and 200 ms less that leaves the 188.479 ms waited; a
// match uses up the output before it, so only "\r\n" is left to search for "Echo". With a fail
// text alone, reaching the time-out is the pass. The last argument names the cases, so each name
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickChecks,
    ::testing::Values(
        CheckCase{"TextArrives", {"--expect-text", "Echo ready"}, 0, "passed: 1 step(s) in 0.0"},
        CheckCase{"TextsInOrder", {"--expect-text", "Echo", "--expect-text", "ready"}, 0, "passed: 2 step(s)"},
        CheckCase{"TextsOutOfOrder",
                  {"--expect-text", "ready", "--expect-text", "Echo", "--timeout", "200ms"},
                  9,
                  "timed out: step 2 (--expect-text \"Echo\") at 0.200000 s: waited 188.479 ms for \"Echo\" on SCI1; "
                  "saw \"\\r\\n\" (the scenario's time-out of 200 ms ran out); last line of output: \"Echo ready\""},
        CheckCase{"FailTextFirst",
                  {"--fail-text", "ready", "--expect-text", "never"},
                  8,
                  "hit a fail text: fail text \"ready\" arrived on SCI1 at 0.0"},
        CheckCase{
            "FailTextNeverComes", {"--fail-text", "panic", "--timeout", "100ms"}, 0, "passed: 1 step(s) in 0.100"},
        CheckCase{"DefaultTimeoutIs30s", {"--expect-text", "never"}, 9, "at 30.000000 s"},
        CheckCase{"TimeoutWithoutUnit", {"--expect-text", "x", "--timeout", "5"}, 2, "bad --timeout \"5\""},
        CheckCase{"TimeoutAlone", {"--timeout", "1s"}, 2, "needs --scenario, --expect-text or --fail-text"},
        CheckCase{"ChecksWithStopAfter",
                  {"--expect-text", "x", "--stop-after", "1"},
                  2,
                  "cannot go with --scenario, --expect-text or --fail-text"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(ScenarioFile, RefusedWithItsLineBeforeTheBoardRuns) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = folder / "bad.yaml";
  std::ofstream(path) << "name: bad\nsteps:\n  - wait-serial: ready\n  - press: {pin: IRQ0}\n";
  ChildProgram sim({ZQ_SIM_PROGRAM, "--run", ZQ_C_ECHO, "--scenario", path}, folder, "sim");
  // A scenario that cannot be used ends with 3, apart from the 2 of a bad option.
  EXPECT_EQ(sim.Wait(), 3) << sim.Log();
  EXPECT_NE(sim.Log().find("zq5826-sim: " + path + ": line 4: unknown step \"press\""), std::string::npos) << sim.Log();
  EXPECT_EQ(sim.Log().find("stopped after"), std::string::npos) << "the board ran";
}

TEST(ScenarioReports, JunitJsonAndTheWaveformOfAFailedRun) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  // The first three steps pass and the fourth waits for text that the echo has no reason to send.
  // The angle brackets and the ampersand are there to be escaped in the XML, and the doubled
  // backslashes leave the escapes for the YAML reader to turn into control characters.
  const std::string path = folder / "echo.yaml";
  std::ofstream(path) << "name: echo <answers>\ntimeout: 1s\nsteps:\n"
                         "  - wait-serial: \"Echo ready\\r\\n\"\n"
                         "  - write-serial: \"a&b\\r\"\n"
                         "  - wait-serial: {text: \"a&b\\r\", timeout: 10ms}\n"
                         "  - wait-serial: {text: \"more\", timeout: 20ms}\n";
  const std::string junit = folder / "report.xml";
  const std::string vcd = folder / "run.vcd";
  ChildProgram sim({ZQ_SIM_PROGRAM, "--run", ZQ_C_ECHO, "--scenario", path, "--junit", junit, "--json", "--vcd", vcd},
                   folder, "sim");
  EXPECT_EQ(sim.Wait(), 9) << sim.Log();
  const std::string xml = ReadText(junit);
  // The greeting takes about 11.5 ms, the echo at most 10 ms and the last wait 20 ms, so the time
  // starts with 0.0. Further digits are left open.
  EXPECT_NE(xml.find("<testcase name=\"echo &lt;answers&gt;\" classname=\"" + path + "\" time=\"0.0"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure type=\"timed-out\" message=\"step 4 (wait-serial: {text: &quot;more&quot;"),
            std::string::npos)
      << xml;
  // The carriage return has to be a character reference: an XML reader turns a literal one into a
  // line feed.
  EXPECT_NE(xml.find("<system-out>Echo ready&#13;&#10;a&amp;b&#13;</system-out>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<property name=\"step 3\" value=\"0.0"), std::string::npos) << xml;
  // One JSON object per line: the start, the serial lines, a step event per step, the result.
  std::istringstream lines(sim.Out());
  std::vector<std::string> events;
  for (std::string line; std::getline(lines, line);) {
    // Checks only the outline of each line, not that it parses as JSON.
    EXPECT_TRUE(line.size() > 2 && line.front() == '{' && line.back() == '}') << line;
    events.push_back(line);
  }
  // An assertion, not an expectation, because front() and back() on an empty vector are undefined.
  ASSERT_FALSE(events.empty());
  // rfind from position 0 makes this a prefix test, so fields after these may change without
  // breaking it.
  EXPECT_EQ(events.front().rfind("{\"event\":\"scenario\",\"name\":\"echo <answers>\",\"steps\":4", 0), 0u);
  EXPECT_EQ(events.back().rfind("{\"event\":\"result\",\"name\":\"echo <answers>\",\"outcome\":\"timed-out\","
                                "\"status\":9,\"failed_step\":4",
                                0),
            0u)
      << events.back();
  int steps = 0;
  // Each comparison adds 0 or 1. The failed step has its event too, hence four.
  for (const std::string& e : events) steps += e.rfind("{\"event\":\"step\"", 0) == 0;
  EXPECT_EQ(steps, 4);
  EXPECT_NE(sim.Out().find("{\"event\":\"step\",\"step\":2,\"kind\":\"write-serial\",\"line\":5,"
                           "\"source\":\"write-serial: \\\"a&b\\\\r\\\"\",\"ok\":true"),
            std::string::npos)
      << sim.Out();
  EXPECT_NE(sim.Out().find("{\"event\":\"serial\",\"channel\":\"SCI1\",\"text\":\"Echo ready\\r\\n\"}"),
            std::string::npos);
  // The waveform of the failed run is kept, finished to the board's last time.
  EXPECT_NE(sim.Log().find("the waveform of the failed run is kept in " + vcd), std::string::npos) << sim.Log();
  const std::string wave = ReadText(vcd);
  // $enddefinitions closes the header of a VCD file and '#' introduces its time stamps.
  EXPECT_NE(wave.find("$enddefinitions"), std::string::npos);
  EXPECT_NE(wave.find("#"), std::string::npos);
}

TEST(ScenarioReports, SeveralScenariosEachOnAFreshBoardInOneReport) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  // The failing scenario goes first, so the test shows that the second still runs and that its
  // pass does not hide the status 9 of the first.
  const std::string fails = folder / "fails.yaml";
  std::ofstream(fails) << "name: never\nsteps:\n  - wait-serial: {text: never, timeout: 20ms}\n";
  const std::string passes = folder / "passes.yaml";
  // A fresh board: the greeting comes again, at the same time as in a first run.
  std::ofstream(passes) << "name: greets\nsteps:\n  - wait-serial: {text: \"Echo ready\\r\\n\", timeout: 20ms}\n";
  const std::string junit = folder / "both.xml";
  ChildProgram sim({ZQ_SIM_PROGRAM, "--run", ZQ_C_ECHO, "--scenario", fails, "--scenario", passes, "--junit", junit},
                   folder, "sim");
  EXPECT_EQ(sim.Wait(), 9) << sim.Log();
  EXPECT_NE(sim.Log().find("scenario \"greets\" passed"), std::string::npos) << sim.Log();
  const std::string xml = ReadText(junit);
  EXPECT_NE(xml.find("<testsuites name=\"zq5826-sim\" tests=\"2\" failures=\"1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<testcase name=\"never\" classname=\"" + fails + "\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<testcase name=\"greets\" classname=\"" + passes + "\""), std::string::npos) << xml;
  // Two scenarios with one --vcd file are refused as a bad command line. The child has its own
  // name so that its output does not overwrite the first one's.
  ChildProgram refused(
      {ZQ_SIM_PROGRAM, "--run", ZQ_C_ECHO, "--scenario", fails, "--scenario", passes, "--vcd", folder / "w.vcd"},
      folder, "refused");
  EXPECT_EQ(refused.Wait(), 2) << refused.Log();
}

TEST(ScenarioReports, CtrlCStopsTheChecksWithTheirReports) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string junit = folder / "stopped.xml";
  // Paced to wall time, the wait would last 30 s.
  ChildProgram sim({ZQ_SIM_PROGRAM, "--run", ZQ_C_ECHO, "--expect-text", "never", "--speed", "1", "--junit", junit},
                   folder, "sim");
  // Waits up to 5 s for the board to be running, so that the signal meets the checks and not the
  // program's start.
  for (int i = 0; i < 500 && sim.Log().find("on the board in user mode") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Lets a little simulated time pass. At speed 1 the stop must still come within the first
  // simulated second, or "stopped at 0." would not match.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sim.Signal(SIGINT);
  // The limit is shorter than the 30 s wait: if the signal had no effect, Wait would kill the
  // program and return -1 instead of 10.
  EXPECT_EQ(sim.Wait(std::chrono::seconds(10)), 10) << sim.Log();
  EXPECT_NE(sim.Log().find("was stopped by a signal: stopped at 0."), std::string::npos) << sim.Log();
  EXPECT_NE(ReadText(junit).find("<failure type=\"stopped\""), std::string::npos) << ReadText(junit);
}

TEST(ScenarioReports, AnUnwritableReportFailsAPassingRun) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  ChildProgram sim({ZQ_SIM_PROGRAM, "--run", ZQ_C_ECHO, "--expect-text", "ready", "--junit", "/nonexistent/r.xml"},
                   folder, "sim");
  // The check itself passes, but the missing report turns the status into 1, so a job cannot take
  // it for a full success. The run ends as soon as "ready" has matched, which is why the output
  // below lacks the line end.
  EXPECT_EQ(sim.Wait(), 1) << sim.Log();
  EXPECT_NE(sim.Log().find("cannot write /nonexistent/r.xml"), std::string::npos) << sim.Log();
  // Without --json the firmware's output goes to standard output as it comes.
  EXPECT_EQ(sim.Out(), "Echo ready");
}

TEST(ScenarioBesideStimulus, StimulusDrivesKeepTheirTimes) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string stimulus = folder / "pins.txt";
  std::ofstream(stimulus) << "5ms P5.0 1\n7ms P5.0 0\n";
  // The first wait is met at 5 ms. The second then has until 7.001 ms for the edge at 7 ms, so a
  // stimulus held up by more than 1 us would fail the test.
  const std::string path = folder / "pins.yaml";
  std::ofstream(path) << "name: stimulus and scenario\nsteps:\n"
                         "  - wait-pin: {pin: P5.0, value: 1, timeout: 6ms}\n"
                         "  - wait-pin: {pin: P5.0, value: 0, timeout: 2001us}\n"
                         "  - expect-pin: {pin: P5.0, value: 0}\n";
  ChildProgram sim({ZQ_SIM_PROGRAM, "--run", ZQ_C_ECHO, "--scenario", path, "--stimulus", stimulus}, folder, "sim");
  EXPECT_EQ(sim.Wait(), 0) << sim.Log();
}

#ifdef ZQ_FLASH_PROGRAM
// The flasher programs the image through the boot mode, then the scenario runs on what it programmed.
TEST(FlashThenScenario, RunsOnTheProgrammedBoard) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string good = folder / "good.yaml";
  std::ofstream(good) << "name: programmed echo\nsteps:\n  - wait-serial: \"Echo ready\\r\\n\"\n"
                         "  - write-serial: \"x\"\n  - wait-serial: {text: x, timeout: 5ms}\n";
  const std::string bad = folder / "bad.yaml";
  std::ofstream(bad) << "name: wrong pin\nsteps:\n  - wait-serial: \"Echo ready\"\n"
                        "  - expect-pin: {pin: P4.0, value: 1}\n";
  const std::string junit = folder / "flash.xml";
  ChildProgram passes({ZQ_FLASH_PROGRAM, "--sim", "--scenario", good, "--junit", junit, ZQ_C_ECHO}, folder, "good");
  EXPECT_EQ(passes.Wait(), 0) << passes.Out() << passes.Log();
  EXPECT_NE(passes.Out().find("Simulated flash matches the image."), std::string::npos) << passes.Out();
  // These are the real control characters: the greeting's line end, then the echoed x.
  EXPECT_NE(passes.Out().find("Echo ready\r\nx"), std::string::npos) << passes.Out();
  EXPECT_NE(ReadText(junit).find("failures=\"0\""), std::string::npos);
  ChildProgram fails({ZQ_FLASH_PROGRAM, "--sim", "--scenario", bad, ZQ_C_ECHO}, folder, "bad");
  // The flasher has its own statuses: 10 for a failed expectation, 11 for a fail text, 12 for a
  // time-out. In the simulator's runs above, 8 and 9 stand for the last two and 10 for a stop by a
  // signal.
  EXPECT_EQ(fails.Wait(), 10) << fails.Out() << fails.Log();
  // Both streams are joined, so the test does not fix which one carries the message.
  EXPECT_NE((fails.Out() + fails.Log()).find("step 2 (expect-pin: {pin: P4.0, value: 1})"), std::string::npos)
      << fails.Out() << fails.Log();
  // "ready" arrives during the 50 ms delay, so this needs fail texts to be watched while another
  // step is in progress.
  const std::string fail_text = folder / "fail_text.yaml";
  std::ofstream(fail_text) << "name: no greeting\nfail-text: ready\nsteps:\n  - delay: 50ms\n";
  // 5 ms is too short for a greeting that is complete only after about 11.5 ms.
  const std::string slow = folder / "slow.yaml";
  std::ofstream(slow) << "name: too soon\nsteps:\n  - wait-serial: {text: \"Echo ready\", timeout: 5ms}\n";
  for (const auto& [file, status] : {std::pair{fail_text, 11}, std::pair{slow, 12}}) {
    // Both rounds write to the same output files; that works because Wait has ended the first
    // child before the second one truncates them.
    ChildProgram run({ZQ_FLASH_PROGRAM, "--sim", "--scenario", file, ZQ_C_ECHO}, folder, "run");
    EXPECT_EQ(run.Wait(), status) << file << run.Out() << run.Log();
  }
  // none.yaml is never written. The scenario has to be read before the boot handshake, so that an
  // unusable one leaves the board untouched.
  ChildProgram refused({ZQ_FLASH_PROGRAM, "--sim", "--scenario", folder / "none.yaml", ZQ_C_ECHO}, folder, "none");
  EXPECT_EQ(refused.Wait(), 3) << refused.Log();
  EXPECT_EQ(refused.Out().find("Boot handshake"), std::string::npos) << "the board was programmed";
}
#endif
#else
// Without the echo's image the fixture above is not compiled, which leaves its name free for a
// plain TEST. The skip keeps the gap visible in the results.
TEST(QuickChecks, NeedTheCEcho) { GTEST_SKIP() << "needs gcc-h8300-hms for the C echo"; }
#endif

}  // namespace
