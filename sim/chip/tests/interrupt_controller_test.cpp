// The interrupt controller alone: which request CCR and SYSCR.UE let through, in which order, with
// which priority-decision states, and what an entry masks.

#include "sim/chip/interrupt_controller.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "sim/chip/chip_facts.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

namespace zq::sim {
namespace {

// Checks which request the controller hands out by writing its registers directly and calling
// Accept with a chosen CCR value, so no instruction ever runs. Each test, and each table row or
// loop pass, builds a fresh bus, CPU and controller, so no latched edge carries over. The members
// are declared in dependency order: the CPU takes the bus and the controller takes the CPU, so
// reordering them would pass unconstructed objects.
struct Fixture {
  Fixture() : cpu(bus), intc(cpu) { intc.Map(bus); }
  Bus bus;
  Cpu cpu;
  InterruptController intc;
};

TEST(InterruptControllerTest, MasksAndOrdersRequests) {
  constexpr std::uint8_t kI = Cpu::kFlagI, kUI = Cpu::kFlagUI;
  struct Case {
    const char* name;
    bool ue;
    std::uint8_t ccr;
    std::uint8_t ipra, iprb;
    std::uint8_t irq_low;  // IRQ pins driven low (edge-sensed, all enabled)
    int module_vector;     // an on-chip module's request, or -1
    int vector;            // expected
    unsigned decision;
  };
  // IRQn is expected at vector 12 + n. With irq_low 0x11, IRQ0 and IRQ4 both request; IPRA 0x10
  // raises IRQ4 to level 1, so 16 wins over 12.
  const Case cases[] = {
      {"UE=1, I=0: the lower vector", true, 0, 0, 0, 0x22, -1, 13, 2},
      {"UE=1, I=1 masks all", true, kI, 0xFF, 0, 0x22, 56, kNoVector, 0},
      {"level 1 before a lower vector", true, 0, 0x10, 0, 0x11, -1, 16, 2},
      {"a module at level 1 before IRQ0", true, 0, 0, 0x04, 0x01, 56, 56, 1},
      {"a module at level 0 after IRQ0", true, 0, 0, 0, 0x01, 56, 12, 2},
      {"UE=0, I=1, UI=0: level 1 only", false, kI, 0x40, 0, 0x03, -1, 13, 2},
      {"UE=0, I=1, UI=0: level 0 waits", false, kI, 0, 0, 0x03, -1, kNoVector, 0},
      {"UE=0, I=1, UI=1 masks all", false, kI | kUI, 0xFF, 0xFF, 0x03, 56, kNoVector, 0},
      {"UE=0, I=0: UI alone masks nothing", false, kUI, 0, 0, 0x02, -1, 13, 2},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The two values differ only in bit 3, which is UE.
    f.intc.Write8(chip::kSyscr, c.ue ? 0x09 : 0x01);
    f.intc.Write8(chip::kIscr, 0x3F);
    f.intc.Write8(chip::kIer, 0x3F);
    f.intc.Write8(chip::kIpra, c.ipra);
    f.intc.Write8(chip::kIprb, c.iprb);
    // Turns the mask of low pins into pin levels: 0x22 becomes 0x1D, so IRQ1 and IRQ5 fall.
    f.intc.SetIrqPins(static_cast<std::uint8_t>(0x3F & ~c.irq_low));
    if (c.module_vector >= 0) f.intc.SetModuleRequest(c.module_vector, true, true);
    // Holds for the masked rows too: Pending ignores CCR, and only Accept applies it.
    EXPECT_TRUE(f.intc.Pending()) << c.name;
    const InterruptLines::Accepted a = f.intc.Accept(c.ccr);
    EXPECT_EQ(a.vector, c.vector) << c.name;
    EXPECT_EQ(a.decision_states, c.decision) << c.name;
    // The entry mask follows UE alone, even in rows where nothing was accepted.
    EXPECT_EQ(f.intc.EntryMask(), c.ue ? kI : kI | kUI) << c.name;
  }
}

TEST(InterruptControllerTest, NmiGoesFirstOnTheSelectedEdgeAndIsTakenOnce) {
  for (bool rising : {false, true}) {
    Fixture f;
    f.intc.Write8(chip::kSyscr, rising ? 0x0D : 0x09);
    f.intc.Write8(chip::kIscr, 0x01);
    f.intc.Write8(chip::kIer, 0x01);
    f.intc.SetIrqPins(0x3E);
    f.intc.SetNmiPin(false);
    // Low then high gives one edge of each direction, so either selection sees exactly one. IRQ0
    // stays pending behind the NMI until Accept gets a CCR of 0.
    f.intc.SetNmiPin(true);
    EXPECT_EQ(f.intc.Accept(Cpu::kFlagI | Cpu::kFlagUI).vector, kNmiVector) << rising;
    EXPECT_EQ(f.intc.Accept(Cpu::kFlagI).vector, kNoVector) << "one edge, one NMI";
    EXPECT_EQ(f.intc.Accept(0).vector, 12);
  }
}

TEST(InterruptControllerTest, ARequestBreaksTheCpusRunOnlyWhenSomethingPends) {
  Fixture f;
  f.bus.SetRunLimit(1000);
  f.intc.Write8(chip::kIscr, 0x01);
  f.intc.SetIrqPins(0x3E);  // the flag is set, IER does not enable it
  EXPECT_EQ(f.bus.RunLimit(), 1000u);
  // Enabling the already latched flag is enough to cut the limit to 0; no new edge is needed.
  f.intc.Write8(chip::kIer, 0x01);
  EXPECT_EQ(f.bus.RunLimit(), 0u);
  f.bus.ResumeRun();
  EXPECT_EQ(f.bus.RunLimit(), 1000u);
}

}  // namespace
}  // namespace zq::sim
