// The stimulus file's parser, and the Value Change Dump of a program that toggles a port pin.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/board_signals.h"
#include "sim/chip/flash.h"
#include "sim/chip/ports.h"
#include "sim/chip/stimulus.h"
#include "sim/chip/vcd_writer.h"

namespace zq::sim {
namespace {

// Feeds stimulus text to the parser and compares either its error message or its list of pin
// drives, then runs a small program on a whole board and checks the waveform it dumps. In the
// second test the board's signals go through a VcdWriter into a temporary file, whose text ReadVcd
// turns back into a Dump. Looking up a wire there takes two steps, from its scoped name to its id
// and from the id to its changes. Both tests use a 10 MHz clock, so a state lasts 100 ns.
TEST(StimulusParse, ReadsGoodLinesAndNamesTheBadLine) {
  struct Case {
    const char* text;
    std::vector<PinDrive> drives;  // at 10 MHz
    // An empty string means the text must parse; otherwise only the message is compared, not the
    // drives.
    const char* error;
  };
  const int p42 = Ports::Find("P4.2");
  const Case cases[] = {
      {"# start\n\n1ms P4.2 1\n1.5ms p42 0  # pressed\n2s IRQ5 0\n2s nmi 1\n",
       {{10'000, p42, true, 3},
        {15'000, p42, false, 4},
        {20'000'000, Ports::Find("P9.5"), false, 5},  // IRQ5's pin
        {20'000'000, Ports::kNmiPin, true, 6}},
       ""},
      // Analogue inputs: a voltage on any name of the pin, a code by its ANn name, a level by its port's.
      {"1ms AN0 1.65V\n2ms an7 512\n3ms P7.1 1\n3ms p7.2 0.5v\n",
       {{10'000, Ports::Find("P7.0"), false, 1, PinDrive::Kind::kVolts, 1.65},
        {20'000, Ports::Find("P7.7"), false, 2, PinDrive::Kind::kCode, 512},
        {30'000, Ports::Find("P7.1"), true, 3},
        {30'000, Ports::Find("P7.2"), false, 4, PinDrive::Kind::kVolts, 0.5}},
       ""},
      {"250us PB.7 1\n100ns P5.3 0\n", {}, "line 2: time 100ns is before the time of an earlier line"},
      {"1ms P5.4 1\n",
       {},
       "line 1: unknown pin \"P5.4\": P1.0-PB.7 as the chip has them, NMI, IRQ0-IRQ5, TIOCA0-TIOCB2 or AN0-AN7"},
      {"1ms IRQ6 1\n",
       {},
       "line 1: unknown pin \"IRQ6\": P1.0-PB.7 as the chip has them, NMI, IRQ0-IRQ5, TIOCA0-TIOCB2 or AN0-AN7"},
      {"1ms P1.0 2\n", {}, "line 1: bad value \"2\": 0 (low) or 1 (high)"},
      {"1ms P1.0 1.5V\n", {}, "line 1: bad value \"1.5V\": 0 (low) or 1 (high)"},
      {"1ms AN0 1024\n", {}, "line 1: bad value \"1024\" for AN0: a voltage (1.65V) or a code 0-1023"},
      {"1ms an3 -1V\n", {}, "line 1: bad value \"-1V\" for AN3: a voltage (1.65V) or a code 0-1023"},
      {"1ms AN0 1.5\n", {}, "line 1: bad value \"1.5\" for AN0: a voltage (1.65V) or a code 0-1023"},
      {"1ms P7.0 2\n", {}, "line 1: bad value \"2\" for P7.0: 0 (low), 1 (high) or a voltage (1.65V)"},
      {"\n1 P1.0 1\n", {}, "line 2: bad time \"1\": a number with its unit s, ms, us or ns, e.g. 250us"},
      {"-1ms P1.0 1\n", {}, "line 1: bad time \"-1ms\": a number with its unit s, ms, us or ns, e.g. 250us"},
      {"1ms P1.0\n", {}, "line 1: expected TIME PIN VALUE, e.g. \"1.5ms P4.2 1\", not \"1ms P1.0\""},
  };
  for (const Case& c : cases) {
    const StimulusParse got = ParseStimulus(c.text, 10e6);
    EXPECT_EQ(got.error, c.error) << c.text;
    if (*c.error != '\0') continue;
    // Stops the test on a size mismatch, since the loop below indexes both vectors by the expected
    // size.
    ASSERT_EQ(got.drives.size(), c.drives.size()) << c.text;
    for (std::size_t i = 0; i < c.drives.size(); ++i) {
      EXPECT_EQ(got.drives[i].at, c.drives[i].at) << c.text << i;
      EXPECT_EQ(got.drives[i].pin, c.drives[i].pin) << c.text << i;
      EXPECT_EQ(got.drives[i].high, c.drives[i].high) << c.text << i;
      EXPECT_EQ(got.drives[i].line, c.drives[i].line) << c.text << i;
      EXPECT_EQ(got.drives[i].kind, c.drives[i].kind) << c.text << i;
      EXPECT_DOUBLE_EQ(got.drives[i].value, c.drives[i].value) << c.text << i;
    }
  }
}

// A VCD read back: the wires by name, and each wire's changes as (time, value).
struct Dump {
  // The text before $enddefinitions, without that keyword.
  std::string header;
  std::map<std::string, std::string> ids;                                      // "scope.name" -> id
  std::map<std::string, std::vector<std::pair<std::uint64_t, char>>> changes;  // by id, #0 values included
};

// Splits the text at whitespace and works in two phases. Up to $enddefinitions it picks out scopes
// and wires and drops other words; after that it reads times and one-character values. It handles
// only single-bit changes such as "1!", not vector values, whose id is a separate word.
Dump ReadVcd(const std::string& text) {
  Dump d;
  d.header = text.substr(0, text.find("$enddefinitions"));
  std::istringstream in(text);
  std::string token, scope;
  std::uint64_t now = 0;
  bool definitions = true;
  while (in >> token) {
    if (definitions) {
      // The second read overwrites the scope's type, so "module ports" leaves "ports" in token and
      // scope. Scopes are not nested: a name gets only the latest one.
      if (token == "$scope") in >> token >> scope;
      if (token == "$var") {
        std::string type, width, id, name;
        in >> type >> width >> id >> name;
        d.ids[scope + "." + name] = id;
      }
      if (token == "$enddefinitions") definitions = false;
      continue;
    }
    // The value comes before the id in a change, so an id that itself starts with # or $ is not
    // mistaken for a time or a keyword here.
    if (token[0] == '#') {
      now = std::stoull(token.substr(1));
    } else if (token[0] != '$') {
      // Filed under the latest time read: "1!" after "#500" adds (500, '1') to id "!". Words
      // starting with $, such as $dumpvars and $end, fall through both branches.
      d.changes[token.substr(1)].emplace_back(now, token[0]);
    }
  }
  return d;
}

TEST(BoardSignals, DumpsAPinToggledByAProgramAtTheStatesOfItsWrites) {
  BoardOptions options;
  options.clock_hz = 10e6;  // 100 ns a state
  Board board(options);
  // Reset vector to 0x100: P1.0 an output, then high, low, high, and a halt loop.
  const std::vector<std::uint8_t> code = {0xF8, 0x01, 0x6A, 0xA8, 0x00, 0xFE, 0xE0, 0x00, 0xF9,
                                          0x00, 0x38, 0xD0, 0x39, 0xD0, 0x38, 0xD0, 0x40, 0xFE};
  std::uint8_t* flash = board.flash().MutableContents();
  // The address 0x100, most significant byte first; the code is copied there below.
  flash[0] = 0, flash[1] = 0, flash[2] = 1, flash[3] = 0;
  std::copy(code.begin(), code.end(), flash + 0x100);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  VcdWriter vcd(file);
  // Attached before power-on, so that the dump covers the whole run.
  BoardSignals signals(board, vcd);
  board.PowerOnUserMode();
  board.SetPinDrives({{30, Ports::Find("IRQ0"), false, 1}});
  board.RunFor(1000);
  // Has to come before ftell, because it completes the dump and the file position is then used as
  // the length of the text.
  signals.Finish();
  std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
  // Besides going back to the start, this is the repositioning C requires between writing a stream
  // and reading it.
  std::rewind(file);
  ASSERT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
  std::fclose(file);

  const Dump d = ReadVcd(text);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // without scanning the whole header.
  EXPECT_EQ(d.header.rfind("$version zq5826-sim $end\n$timescale 1 ns $end\n$scope module ports $end\n"
                           "$var wire 1 ! P1.0 $end\n",
                           0),
            0u)
      << d.header;
  EXPECT_NE(text.find("$enddefinitions $end\n#0\n$dumpvars\n"), std::string::npos);
  for (const char* name : {"ports.P1.0", "ports.PB.7", "ports.P5.3", "pins.NMI", "ports.P9.5", "serial.TxD1",
                           "serial.TxD0", "serial.RxD1", "interrupts.IRQ0", "interrupts.TEI1"}) {
    EXPECT_EQ(d.ids.count(name), 1u) << name;
  }
  // The stimulus parser rejects P5.4 as well, as an unknown pin.
  EXPECT_EQ(d.ids.count("ports.P5.4"), 0u);
  EXPECT_EQ(d.ids.count("ports.P6.7"), 0u);
  EXPECT_EQ(d.ids.count("pins.IRQ0"), 0u) << "one wire per pin: IRQ0 is P8.0";
  // Floating at first; then each write of P1DR (mov.b Rn,@aa:8: 2 states of fetch, 3 of the write)
  // 5 states = 500 ns after the one before.
  const auto& p10 = d.changes.at(d.ids.at("ports.P1.0"));
  // The five entries are z, 0, 1, 0, 1. The first 0 appears when the pin becomes an output, before
  // the program's first write of a 1.
  ASSERT_EQ(p10.size(), 5u) << text;
  EXPECT_EQ(p10[0], (std::pair<std::uint64_t, char>{0, 'z'}));
  // Times are measured from the first high level, so the test does not depend on how long reset
  // and the setup instructions take.
  const std::uint64_t t = p10[2].first;
  EXPECT_EQ(p10[1].second, '0');
  EXPECT_EQ(p10[2], (std::pair<std::uint64_t, char>{t, '1'}));
  EXPECT_EQ(p10[3], (std::pair<std::uint64_t, char>{t + 500, '0'}));
  EXPECT_EQ(p10[4], (std::pair<std::uint64_t, char>{t + 1000, '1'}));
  // The IRQ0 pin (P8.0), driven low at state 30, and no request (IER leaves it off).
  const auto& irq0 = d.changes.at(d.ids.at("ports.P8.0"));
  ASSERT_EQ(irq0.size(), 2u);
  EXPECT_EQ(irq0[1].second, '0');
  // State 30 at 100 ns a state is 3000 ns; the change may be recorded later but not earlier.
  EXPECT_GE(irq0[1].first, 3000u);
  // A single entry is the initial value, so the request line did not change.
  EXPECT_EQ(d.changes.at(d.ids.at("interrupts.IRQ0")).size(), 1u);
  // Uses the board's own time instead of the 1000 states asked for, so the check holds wherever
  // the run stopped. At state 1000 the last line would be "#100000".
  std::string end = std::to_string(board.Now() * 100);
  end.insert(end.begin(), '#');  // not "#" + ...: GCC 12 at -O3 warns of an overlapping copy there
  end.push_back('\n');
  EXPECT_EQ(text.substr(text.size() - end.size()), end) << "the end time, flushed";
}

}  // namespace
}  // namespace zq::sim
