// Self-checking programs on the whole board, started from the reset vector: interrupts and their
// masks, priorities, TRAPA, SLEEP, serial channel interrupts, and the memory map with its log. A
// test port outside the chip's map (0xFFFFF0) takes the result (0 = pass, else the failed check; the
// CPU stops there), drives the IRQ and NMI pins, makes the far end of a serial channel send a byte
// and gives the state count.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/chip_facts.h"
#include "sim/chip/flash.h"
#include "sim/chip/interrupt_controller.h"
#include "sim/chip/ports.h"
#include "sim/chip/sci.h"
#include "sim/chip/stimulus.h"
#include "sim/chip/serial_host.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"
#include "sim/cpu/tests/h8_fixture.h"

namespace zq::sim {
namespace {

class TestPort : public Device {
 public:
  static constexpr Address kBase = 0xFFFFF0;
  explicit TestPort(Board& board) : board_(board) {}
  void Advance(States now) override { now_ = now; }
  std::uint8_t Read8(Address) override { return 0; }
  void Write8(Address a, std::uint8_t v) override {
    switch (a - kBase) {
      case 0:
        written = true;
        result = v;
        board_.cpu().Stop("the program reported");  // after its instruction
        break;
      case 1:  // the IRQ pins (shared port pins), driven from outside
        for (int n = 0; n < chip::kIrqCount; ++n) {
          board_.ports().Drive(Ports::Shared("IRQ" + std::to_string(n)), ((v >> n) & 1) != 0, now_);
        }
        break;
      case 2: board_.interrupts().SetNmiPin((v & 1) != 0); break;
      case 3:
        if (send) send(v, 9600);
        break;
      case 7:
        if (send) send(v, 4800);
        break;
      default: break;
    }
  }
  std::uint16_t Read16(Address a) override {
    if ((a & ~1u) == kBase + 4) stamp_ = now_;
    return static_cast<std::uint16_t>((a & ~1u) == kBase + 4 ? stamp_ >> 16 : stamp_);
  }
  bool written = false;
  std::uint8_t result = 0xFF;
  std::function<void(std::uint8_t, int bit_rate)> send;  // the far end of the channel under test

 private:
  Board& board_;
  States now_ = 0;
  States stamp_ = 0;
};

struct ProgramBoard {
  explicit ProgramBoard(BoardOptions options = {}) : board(options), port(board) {
    board.bus().MapDevice(TestPort::kBase, 8, &port, AreaTiming::kOnChipMemory);
  }
  // Vectors into flash, code into RAM, then power-on in user mode.
  bool Start(const std::string& name, std::string* error) {
    const bool ok = testing::ReadSrec(
        testing::ProgramFile(name, ".mot"),
        [this](Address a, const std::vector<std::uint8_t>& data) {
          for (std::size_t i = 0; i < data.size(); ++i) {
            const Address b = a + static_cast<Address>(i);
            if (b < Board::kFlashSize) {
              board.flash().MutableContents()[b] = data[i];
            } else if (b - Board::kRamBase < Board::kRamSize) {
              board.Ram()[b - Board::kRamBase] = data[i];
            } else {
              return false;
            }
          }
          return true;
        },
        error);
    if (ok) board.PowerOnUserMode();
    return ok;
  }
  void Run(States limit = 200'000) {
    const States until = board.Now() + limit;
    while (board.cpu().state() != Cpu::State::kStopped && board.Now() < until) board.RunFor(500);
  }
  // The address of the first instruction of `name`'s listing whose text contains `text`.
  static Address Find(const std::string& name, const std::string& text) {
    std::string error;
    for (const testing::ListedInstruction& i : testing::ReadListing(testing::ProgramFile(name, ".lst"), &error)) {
      if ((i.mnemonic + " " + i.operands).find(text) != std::string::npos) return i.address;
    }
    ADD_FAILURE() << "no \"" << text << "\" in " << name << " " << error;
    return 0;
  }
  Board board;
  TestPort port;
};

class InterruptProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(InterruptProgram, PassesItsChecks) {
  ProgramBoard p;
  std::string error;
  ASSERT_TRUE(p.Start(GetParam(), &error)) << error;
  p.Run();
  ASSERT_TRUE(p.port.written) << p.board.StopReason() << " at " << p.board.cpu().Disassemble(p.board.cpu().Pc());
  EXPECT_EQ(p.port.result, 0) << "failed check " << int{p.port.result};
  EXPECT_TRUE(p.board.BusLog().empty()) << p.board.BusLog().front();
  EXPECT_GT(p.board.cpu().Exceptions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, InterruptProgram,
                         ::testing::Values("irq_masking", "irq_level_edge", "irq_priority", "timer_registers"));

// The serial channel programs on each channel: ER5 holds its base, and the test port's far end is
// that channel's (the host's line for SCI1, channel 0's own far end for SCI0).
struct SciCase {
  const char* program;
  Address base;
  std::vector<std::uint8_t> far_end_sends;  // before the program starts
  std::vector<std::uint8_t> far_end_receives;
  States limit;
};

// A failing case is named by its program, not printed as the bytes of the struct.
void PrintTo(const SciCase& c, std::ostream* os) { *os << c.program; }

class SciProgram : public ::testing::TestWithParam<SciCase> {};

TEST_P(SciProgram, PassesItsChecks) {
  const SciCase& c = GetParam();
  ProgramBoard p;
  const bool sci0 = c.base == chip::kSci0Base;
  Board& board = p.board;
  p.port.send = [&board, sci0](std::uint8_t byte, int bit_rate) {
    if (sci0) {
      board.sci0_host().SetLine(bit_rate);
      board.sci0_host().Send(board.Now(), byte);
    } else {
      board.HostSend(byte, bit_rate);
    }
  };
  std::string error;
  ASSERT_TRUE(p.Start(c.program, &error)) << error;
  p.board.cpu().SetEr(5, c.base);
  for (std::uint8_t byte : c.far_end_sends) p.port.send(byte, 9600);
  p.Run(c.limit);
  ASSERT_TRUE(p.port.written) << p.board.StopReason() << " at " << p.board.cpu().Disassemble(p.board.cpu().Pc());
  EXPECT_EQ(p.port.result, 0) << "failed check " << int{p.port.result};
  EXPECT_TRUE(p.board.BusLog().empty()) << p.board.BusLog().front();
  std::vector<std::uint8_t> received;
  while (auto byte = sci0 ? p.board.sci0_host().Poll() : p.board.HostPoll()) received.push_back(*byte);
  EXPECT_EQ(received, c.far_end_receives);
  // Nothing of the other channel moved.
  const Sci& other = sci0 ? p.board.sci() : p.board.sci0();
  EXPECT_EQ(other.Peek(other.base() + 4), 0x84);
  EXPECT_EQ(other.Requests(), 0);
}

std::vector<std::uint8_t> AllByteValues() {
  std::vector<std::uint8_t> v;
  for (int i = 0; i < 256; ++i) v.push_back(static_cast<std::uint8_t>(i));
  return v;
}

INSTANTIATE_TEST_SUITE_P(Channels, SciProgram,
                         ::testing::Values(SciCase{"sci_receive", chip::kSci1Base, {}, {}, 2'000'000},
                                           SciCase{"sci_receive", chip::kSci0Base, {}, {}, 2'000'000},
                                           SciCase{"sci_transmit", chip::kSci1Base, {}, {0x55, 0xAA}, 500'000},
                                           SciCase{"sci_transmit", chip::kSci0Base, {}, {0x55, 0xAA}, 500'000},
                                           SciCase{"sci_priority", chip::kSci1Base, {}, {}, 1'000'000},
                                           SciCase{"sci_priority", chip::kSci0Base, {}, {}, 1'000'000},
                                           // No loss at 9600 bit/s: 256 bytes back to back, 16640 states each.
                                           SciCase{"sci_receive_all", chip::kSci1Base, AllByteValues(), {}, 5'000'000}),
                         [](const ::testing::TestParamInfo<SciCase>& info) {
                           return std::string(info.param.program) +
                                  (info.param.base == chip::kSci0Base ? "_sci0" : "_sci1");
                         });

TEST(SleepProgram, WakesOnlyForWhatCanEndIt) {
  struct Case {
    const char* name;
    std::uint8_t ier;
    std::uint8_t ccr;
    bool nmi_source;
    bool wake_by_nmi;
    bool stops;  // SLEEP that nothing can end
  };
  const Case cases[] = {
      {"IRQ0 enabled, I=0", 0x01, 0x00, false, false, false},
      {"only NMI, which something drives", 0x00, 0x80, true, true, false},
      {"nothing enabled, I=0", 0x00, 0x00, false, false, true},
      {"IRQ0 enabled but I=1", 0x01, 0x80, false, false, true},
  };
  for (const Case& c : cases) {
    ProgramBoard p;
    std::string error;
    ASSERT_TRUE(p.Start("sleep", &error)) << error;
    p.board.interrupts().SetNmiSource(c.nmi_source);
    p.board.cpu().SetEr(5, c.ier);
    p.board.cpu().SetEr(4, c.ccr);
    p.board.RunFor(10'000);
    if (c.stops) {
      char reason[160];
      std::snprintf(reason, sizeof reason,
                    "SLEEP at 0x%06X that nothing can end: no NMI source, and no enabled interrupt that CCR "
                    "lets through",
                    static_cast<unsigned>(ProgramBoard::Find("sleep", "sleep")));
      EXPECT_EQ(p.board.StopReason(), reason) << c.name;
      continue;
    }
    ASSERT_EQ(p.board.cpu().state(), Cpu::State::kSleeping) << c.name << ": " << p.board.StopReason();
    const States before = p.board.Now();
    p.board.RunFor(5000);  // asleep, time passes without instructions
    EXPECT_EQ(p.board.Now(), before + 5000) << c.name;
    const States request = p.board.Now();
    const std::uint64_t instructions = p.board.cpu().Instructions();
    if (c.wake_by_nmi) {
      p.board.interrupts().SetNmiPin(false);
    } else {
      p.board.interrupts().SetIrqPins(0x3E);
    }
    p.Run();
    ASSERT_TRUE(p.port.written) << c.name << ": " << p.board.StopReason();
    EXPECT_EQ(p.port.result, 0) << c.name;
    EXPECT_GT(p.board.cpu().Instructions(), instructions);
    // Priority decision (2), the exception sequence up to the handler (14), and the handler's first
    // instruction (mov.l @aa:16) reading the time 8 states in.
    EXPECT_EQ(p.board.cpu().Er(2), static_cast<std::uint32_t>(request + 2 + 14 + 8)) << c.name;
  }
}

// Each timer's periodic interrupt, measured between two wake-ups from SLEEP (which answer a request
// at once, so the period is exact): the count clock times (the value that clears or overflows + 1).
TEST(TimerPeriodProgram, InterruptsAtTheSelectedPeriod) {
  struct Write {
    Address address;  // bit 31: a word write
    std::uint16_t value;
  };
  struct Case {
    const char* name;
    std::vector<Write> setup;
    Address flag_register;
    std::uint8_t clear_mask;
    std::uint8_t key;  // a word write with this key byte clears the flag
    int vector;
    States period;
  };
  constexpr Address kWord = 0x80000000;
  auto gra0 = [](std::uint16_t tcr) {
    return std::vector<Write>{{0xFFFF6C, 0x01}, {0xFFFF6D, 0x2B}, {0xFFFF68, tcr}, {0xFFFF64, 0x10}, {0xFFFF60, 0x01}};
  };
  const Case cases[] = {
      {"16-bit ch0, clear on GRA = 299, phi", gra0(0x20), 0xFFFF64, 0xFE, 0, 24, 300},
      {"16-bit ch0, clear on GRA = 299, phi/2", gra0(0x21), 0xFFFF64, 0xFE, 0, 24, 600},
      {"16-bit ch0, clear on GRA = 299, phi/4", gra0(0x22), 0xFFFF64, 0xFE, 0, 24, 1200},
      {"16-bit ch0, clear on GRA = 299, phi/8", gra0(0x23), 0xFFFF64, 0xFE, 0, 24, 2400},
      {"16-bit ch1, clear on GRB = 499, phi/2",
       {{kWord | 0xFFFF76, 499}, {0xFFFF70, 0x41}, {0xFFFF65, 0x20}, {0xFFFF60, 0x02}},
       0xFFFF65,
       0xFD,
       0,
       29,
       1000},
      {"16-bit ch0, GRB = 249 matches without clearing, GRA = 999 clears",
       {{kWord | 0xFFFF6C, 999}, {kWord | 0xFFFF6E, 249}, {0xFFFF68, 0x20}, {0xFFFF65, 0x10}, {0xFFFF60, 0x01}},
       0xFFFF65,
       0xFE,
       0,
       25,
       1000},
      {"16-bit ch2, overflow, phi/8",
       {{0xFFFF78, 0x03}, {0xFFFF66, 0x40}, {0xFFFF60, 0x04}},
       0xFFFF66,
       0xFB,
       0,
       34,
       65536 * 8},
      {"8-bit ch0, clear on TCORA = 99, phi/8", {{0xFFFF84, 99}, {0xFFFF80, 0x49}}, 0xFFFF82, 0xBF, 0, 36, 800},
      {"8-bit ch0, CMIB without clear, phi/8", {{0xFFFF86, 10}, {0xFFFF80, 0x81}}, 0xFFFF82, 0x7F, 0, 37, 2048},
      {"8-bit ch1, clear on TCORB = 49, phi/64", {{0xFFFF87, 49}, {0xFFFF81, 0x92}}, 0xFFFF83, 0x7F, 0, 38, 3200},
      {"8-bit ch2, overflow, phi/8", {{0xFFFF90, 0x21}}, 0xFFFF92, 0xDF, 0, 43, 2048},
      {"8-bit ch3, clear on TCORA = 1, phi/8192", {{0xFFFF95, 1}, {0xFFFF91, 0x4B}}, 0xFFFF93, 0xBF, 0, 42, 16384},
      {"8-bit ch0/1 cascade, clear on TCORA0:TCORA1 = 0x0102, phi/8",
       {{0xFFFF84, 0x01}, {0xFFFF85, 0x02}, {0xFFFF81, 0x01}, {0xFFFF80, 0x4C}},
       0xFFFF82,
       0xBF,
       0,
       36,
       0x103 * 8},
      {"8-bit ch0/1 cascade, 16-bit overflow, phi/8",
       {{0xFFFF81, 0x01}, {0xFFFF80, 0x24}},
       0xFFFF82,
       0xDF,
       0,
       39,
       65536 * 8},
      {"watchdog interval mode, phi/2", {{kWord | 0xFFFF8C, 0xA520}}, 0xFFFF8C, 0x7F, 0xA5, 20, 512},
      {"watchdog interval mode, phi/32", {{kWord | 0xFFFF8C, 0xA521}}, 0xFFFF8C, 0x7F, 0xA5, 20, 8192},
  };
  constexpr Address kConfig = 0xFFFC00;
  for (const Case& c : cases) {
    ProgramBoard p;
    std::string error;
    ASSERT_TRUE(p.Start("timer_period", &error)) << error;
    std::uint8_t* config = p.board.Ram() + (kConfig - Board::kRamBase);
    auto put32 = [](std::uint8_t* at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(config, c.flag_register);
    config[4] = c.clear_mask;
    config[5] = c.key;
    std::uint8_t* w = config + 8;
    for (const Write& write : c.setup) {
      put32(w, write.address);
      w[4] = static_cast<std::uint8_t>(write.value >> 8);
      w[5] = static_cast<std::uint8_t>(write.value);
      w += 6;
    }
    put32(w, 0);
    p.Run(c.period * 6 + 10'000);
    ASSERT_TRUE(p.port.written) << c.name << ": " << p.board.StopReason();
    EXPECT_EQ(p.port.result, 0) << c.name;
    EXPECT_EQ(p.board.cpu().Er(4) & 0xFF, static_cast<std::uint32_t>(c.vector)) << c.name;
    EXPECT_EQ(p.board.cpu().Er(1), c.period) << c.name;
    EXPECT_EQ(p.board.cpu().Er(2), c.period) << c.name;
    EXPECT_TRUE(p.board.BusLog().empty()) << c.name << ": " << p.board.BusLog().front();
  }
}

TEST(BusMapProgram, LogsEachUnmappedAddressAndUnmodelledRegisterOnce) {
  ProgramBoard p;
  std::string error;
  ASSERT_TRUE(p.Start("bus_map", &error)) << error;
  p.Run();
  ASSERT_TRUE(p.port.written) << p.board.StopReason();
  EXPECT_EQ(p.port.result, 0) << "failed check " << int{p.port.result};
  auto at = [](const char* operand) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(ProgramBoard::Find("bus_map", operand)));
    return std::string(text);
  };
  const std::vector<std::string> expected = {
      "unmapped address 0xFFEF1F: byte read at pc " + at("@0xffef1f"),
      "not modelled: 0xFFFFA0 (TPC registers of the programmable timing pattern controller): byte read at pc " +
          at("@0xffa0"),
      "not modelled: 0xFFFF9C (DADR0-DACR of the D/A converter): word read at pc " + at("@0xff9c"),
      "not modelled: 0xFEE020 (ABWCR of the bus controller): byte write at pc " + at("r0l,@0xfee020"),
      "unmapped address 0xFFFFC0 (SMR2-SCMR2 of the serial channel 2, which this chip does not have): byte "
      "write at pc " +
          at("@0xffc0"),
      "unmapped address 0xFEE017: byte read at pc " + at("@0xfee017"),
      "not modelled: 0xFEE013 (BRCR of the system control): byte read at pc " + at("@0xfee012"),
  };
  EXPECT_EQ(p.board.BusLog(), expected);
}

TEST(BusMapProgram, StrictBusStopsAfterTheFirstUnmappedAccess) {
  BoardOptions options;
  options.strict_bus = true;
  ProgramBoard p(options);
  std::string error;
  ASSERT_TRUE(p.Start("bus_map", &error)) << error;
  p.Run();
  EXPECT_FALSE(p.port.written);
  char reason[128];
  const Address pc = ProgramBoard::Find("bus_map", "@0xffef1f");
  std::snprintf(reason, sizeof reason, "strict bus: unmapped address 0xFFEF1F: byte read at pc 0x%06X",
                static_cast<unsigned>(pc));
  EXPECT_EQ(p.board.StopReason(), reason);
  EXPECT_EQ(p.board.cpu().Pc(), pc + 6) << "the access's instruction completes";
  EXPECT_EQ(p.board.BusLog().size(), 1u);
}

// Programs that read the ports while the test drives pins from outside: the drives at power-on
// (time 0) and later ones, and what the program must see.
struct PortCase {
  const char* program;
  std::vector<PinDrive> drives;
  int irq0_entries;  // R5L at the end, or -1
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.program; }

class PortProgram : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortProgram, SeesTheDrivenPins) {
  const PortCase& c = GetParam();
  ProgramBoard p;
  std::string error;
  ASSERT_TRUE(p.Start(c.program, &error)) << error;
  std::vector<PinDrive> output_driven;
  p.board.SetPinDrives(c.drives, [&](const PinDrive& d) { output_driven.push_back(d); });
  p.Run();
  ASSERT_TRUE(p.port.written) << p.board.StopReason() << " at " << p.board.cpu().Disassemble(p.board.cpu().Pc());
  EXPECT_EQ(p.port.result, 0) << "failed check " << int{p.port.result};
  EXPECT_TRUE(p.board.BusLog().empty()) << p.board.BusLog().front();
  if (c.irq0_entries >= 0) {
    EXPECT_EQ(p.board.cpu().Er(5) & 0xFF, static_cast<std::uint32_t>(c.irq0_entries));
  }
  EXPECT_TRUE(output_driven.empty()) << "line " << output_driven.front().line;
}

const int kP4_0 = Ports::Find("P4.0");
const int kP4_1 = Ports::Find("P4.1");
const int kP4_3 = Ports::Find("P4.3");
const int kIrq0 = Ports::Find("IRQ0");

INSTANTIATE_TEST_SUITE_P(
    Reads, PortProgram,
    ::testing::Values(
        PortCase{"ports", {{0, kP4_0, false, 1}, {0, kP4_1, false, 2}, {20'000, kP4_3, false, 3}}, -1},
        // Three falling edges (a low level held does not count again), then the end.
        PortCase{"irq_count",
                 {{5'000, kIrq0, false, 1},
                  {5'400, kIrq0, true, 2},
                  {9'000, kIrq0, false, 3},
                  {9'001, kIrq0, true, 4},
                  {12'000, kIrq0, false, 5},
                  {30'000, kP4_3, false, 6}},
                 3},
        // IRQ0 by its old name, released by its port name; IRQ4's pin held low.
        PortCase{"irq_button",
                 {{0, Ports::Find("P9.4"), false, 1}, {5'000, kIrq0, false, 2}, {9'000, Ports::Find("P8.0"), true, 3}},
                 1}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.program); });

// Each pin's changes as (state, level).
struct PinRecorder : PinListener {
  void OnPin(int pin, PinLevel level, States at) override { changes[pin].emplace_back(at, level); }
  std::map<int, std::vector<std::pair<States, PinLevel>>> changes;
};

TEST(TimerOutputProgram, DrivesComparePwmPinsAndCapturesADrivenPin) {
  ProgramBoard p;
  std::string error;
  ASSERT_TRUE(p.Start("timer_outputs", &error)) << error;
  PinRecorder pins;
  p.board.ports().AddListener(&pins);
  const int tioca2 = Ports::Find("TIOCA2");
  ASSERT_EQ(tioca2, Ports::Find("PA.6"));
  p.board.SetPinDrives({{0, tioca2, false, 1},
                        {20'000, tioca2, true, 2},
                        {25'000, tioca2, false, 3},
                        {28'000, Ports::Find("PA.6"), true, 4}});
  p.Run();
  ASSERT_TRUE(p.port.written) << p.board.StopReason() << " at " << p.board.cpu().Disassemble(p.board.cpu().Pc());
  EXPECT_EQ(p.port.result, 0) << "failed check " << int{p.port.result};
  EXPECT_TRUE(p.board.BusLog().empty()) << p.board.BusLog().front();
  // 8000 states between the rising edges at phi/8; the drives land on instruction boundaries.
  EXPECT_NEAR(static_cast<double>(p.board.cpu().Er(4) & 0xFFFF), 1000.0, 1.0);

  // TIOCA0 toggles every 100 states (GRA = 99 clears); TIOCB0 rose once, 50 states after the start.
  const auto& a0 = pins.changes[Ports::Find("TIOCA0")];
  ASSERT_GE(a0.size(), 10u);
  for (std::size_t i = 2; i < a0.size(); ++i) {
    EXPECT_EQ(a0[i].first - a0[i - 1].first, 100u) << i;
    EXPECT_NE(a0[i].second, a0[i - 1].second) << i;
  }
  const auto& b0 = pins.changes[Ports::Find("PA.3")];
  ASSERT_EQ(b0.size(), 2u);  // taken by the timer at 0, then 1
  EXPECT_EQ(b0[1].second, PinLevel::kHigh);
  EXPECT_EQ((a0[2].first - b0[1].first) % 100, 50u);
  // PWM on TIOCA1: period GRB + 1 = 100, high from GRA's match to GRB's: 75 states.
  const auto& a1 = pins.changes[Ports::Find("PA.4")];
  ASSERT_GE(a1.size(), 6u);
  for (std::size_t i = 3; i + 1 < a1.size(); i += 2) {
    const bool rise = a1[i].second == PinLevel::kHigh;
    EXPECT_EQ(a1[i + 1].first - a1[i].first, rise ? 75u : 25u) << i;
    EXPECT_EQ(a1[i + 1].first - a1[i - 1].first, 100u) << i;
  }
  // The timer gives the pins back at reset.
  p.board.PowerOnUserMode();
  EXPECT_FALSE(p.board.ports().IsOutput(Ports::Find("TIOCA0")));
}

TEST(AdConverterProgram, ConvertsTheDrivenInputsInSingleAndScanMode) {
  ProgramBoard p;  // the default reference, 3.3 V
  std::string error;
  ASSERT_TRUE(p.Start("ad_converter", &error)) << error;
  const StimulusParse inputs = ParseStimulus("0s AN0 1.65V\n0s AN1 100\n0s AN2 3.3V\n0s P7.5 2.0V\n", 16e6);
  ASSERT_EQ(inputs.error, "");
  p.board.SetPinDrives(inputs.drives);
  p.Run();
  ASSERT_TRUE(p.port.written) << p.board.StopReason() << " at " << p.board.cpu().Disassemble(p.board.cpu().Pc());
  EXPECT_EQ(p.port.result, 0) << "failed check " << int{p.port.result};
  EXPECT_TRUE(p.board.BusLog().empty()) << p.board.BusLog().front();
  // 134 states with CKS = 1 (not CKS = 0's 266), seen between two time stamps around the start and
  // a polling loop of 11 states a pass.
  EXPECT_GE(p.board.cpu().Er(3), 134u);
  EXPECT_LE(p.board.cpu().Er(3), 134u + 32u);
  // A round of four conversions of 266 states; the entries' latency varies with the loop.
  EXPECT_NEAR(static_cast<double>(p.board.cpu().Er(4)), 4 * 266.0, 12.0);
}

TEST(PortPins, LevelsFollowDirectionPullUpAndTheOutside) {
  ProgramBoard p;
  std::string error;
  ASSERT_TRUE(p.Start("ports", &error)) << error;
  p.board.SetPinDrives({{0, kP4_0, false, 1}, {0, kP4_1, false, 2}, {20'000, kP4_3, false, 3}});
  p.Run();
  Ports& ports = p.board.ports();
  EXPECT_EQ(ports.Level(Ports::Find("P1.0")), PinLevel::kLow);       // output, latch 0
  EXPECT_EQ(ports.Level(Ports::Find("P1.1")), PinLevel::kHigh);      // output, latch 1
  EXPECT_EQ(ports.Level(Ports::Find("P1.7")), PinLevel::kFloating);  // input, nothing on it
  EXPECT_EQ(ports.Level(Ports::Find("P4.7")), PinLevel::kHigh);      // pull-up on
  EXPECT_EQ(ports.Level(kP4_1), PinLevel::kHigh);                    // the chip's output wins
  EXPECT_TRUE(ports.IsOutput(kP4_1));
  // A watchdog or power-on reset makes every pin an input again: the outside level shows.
  p.board.PowerOnUserMode();
  EXPECT_EQ(ports.Level(kP4_1), PinLevel::kLow);
  EXPECT_EQ(ports.Level(Ports::Find("P1.0")), PinLevel::kFloating);
}

}  // namespace
}  // namespace zq::sim
