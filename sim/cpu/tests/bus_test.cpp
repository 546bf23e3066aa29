// The bus: charging, devices seeing the time of their accesses, faults, precedence of mappings,
// address wrapping; and how the CPU stops on an opcode outside the table or a fetch from nowhere.
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/cpu/tests/h8_fixture.h"

namespace zq::sim {
namespace {

using testing::H8Board;

// Logs what the bus does to it, with the time the device was advanced to.
class LoggingDevice : public Device {
 public:
  void Advance(States now) override { now_ = now; }
  std::uint8_t Read8(Address a) override {
    log.push_back("r8 " + Hex(a) + " @" + std::to_string(now_));
    return static_cast<std::uint8_t>(a);
  }
  void Write8(Address a, std::uint8_t v) override {
    log.push_back("w8 " + Hex(a) + "=" + Hex(v) + " @" + std::to_string(now_));
  }
  std::vector<std::string> log;

 private:
  static std::string Hex(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
  }
  States now_ = 0;
};

TEST(Bus, DeviceIsBroughtToTheTimeOfEachAccess) {
  Bus bus;
  LoggingDevice sci;
  bus.MapDevice(0xFFFFB8, 8, &sci, AreaTiming::kModule8Bit);
  bus.Internal(10);
  bus.Write8(0xFFFFBB, 0x41);
  EXPECT_EQ(bus.Now(), 13u);
  EXPECT_EQ(bus.Read16(0xFFFFBC), 0xBCBD);  // a word is two byte accesses to the device
  EXPECT_EQ(bus.Now(), 19u);
  const std::vector<std::string> expected = {"w8 FFFFBB=41 @10", "r8 FFFFBC @13", "r8 FFFFBD @13"};
  EXPECT_EQ(sci.log, expected);
}

// Inside an instruction a device sees each access at the state the chip makes it: after the
// instruction's own words and, for most instructions, after the prefetch of the next word.
TEST(Bus, DeviceSeesAccessesInTheChipsBusCycleOrder) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
    std::vector<std::string> log;
    States total;
  };
  const Case cases[] = {
      {{0x38, 0xB8}, "mov.b r0l,@0xb8:8", {"w8 FFFFB8=0 @4"}, 2 + 3},
      {{0x68, 0x18}, "mov.b @er1,r0l", {"r8 FFFFBA @4"}, 2 + 3},
      {{0x6D, 0x90}, "mov.w r0,@-er1", {"w8 FFFFB8=0 @6", "w8 FFFFB9=0 @6"}, 2 + 2 + 6},
      {{0x7D, 0x10, 0x70, 0x10}, "bset #1,@er1", {"r8 FFFFBA @4", "w8 FFFFBA=BA @9"}, 4 + 3 + 3},
      {{0x6A, 0x08, 0xFF, 0xBA}, "mov.b @0xffba:16,r0l", {"r8 FFFFBA @6"}, 4 + 3},
  };
  for (const Case& c : cases) {
    H8Board board;
    LoggingDevice sci;
    board.bus.MapDevice(0xFFFFB8, 8, &sci, AreaTiming::kModule8Bit);
    board.Poke(testing::kProgramBase, c.bytes);
    EXPECT_EQ(board.cpu.Disassemble(testing::kProgramBase), c.text);
    board.cpu.SetEr(0, 0);
    board.cpu.SetEr(1, 0xFFFFBA);
    board.cpu.Jump(testing::kProgramBase);
    board.cpu.Step();
    EXPECT_EQ(sci.log, c.log) << c.text;
    EXPECT_EQ(board.bus.Now(), c.total) << c.text;
  }
}

TEST(Bus, FaultsAreRecordedNeverIgnored) {
  H8Board board;
  board.bus.Internal(5);
  EXPECT_EQ(board.bus.Read8(0x400000), 0xFF);
  board.bus.Write16(0x400002, 0x1234);
  board.bus.Write8(0x000100, 0x00);  // flash is read-only to the CPU
  EXPECT_EQ(board.flash[0x100], 0xFF);
  const auto& faults = board.bus.Faults();
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_EQ(faults[0].kind, Bus::Fault::Kind::kUnmappedRead);
  EXPECT_EQ(faults[0].address, 0x400000u);
  EXPECT_EQ(faults[0].at, 5u);
  EXPECT_EQ(faults[1].kind, Bus::Fault::Kind::kUnmappedWrite);
  EXPECT_EQ(faults[1].at, 7u);
  EXPECT_EQ(faults[2].kind, Bus::Fault::Kind::kReadOnlyWrite);
  EXPECT_EQ(faults[2].address, 0x000100u);
  EXPECT_EQ(faults[1].size, 2u);
  // A program that polls an unmapped address keeps being counted, but only the first faults are kept.
  for (std::size_t i = 0; i < Bus::kKeptFaults; ++i) board.bus.Read8(0x400000);
  EXPECT_EQ(board.bus.Faults().size(), Bus::kKeptFaults);
  EXPECT_EQ(board.bus.FaultCount(), Bus::kKeptFaults + 3);
}

TEST(Bus, AddressesWrapAt24BitsAndWordsIgnoreTheLowestBit) {
  H8Board board;
  board.bus.Write16(0x1FFF001, 0xBEEF);  // wraps to 0xFFF001, word at 0xFFF000
  EXPECT_EQ(board.ram[0xFFF000 - testing::kRamBase], 0xBE);
  EXPECT_EQ(board.ram[0xFFF001 - testing::kRamBase], 0xEF);
  EXPECT_EQ(board.bus.Read8(0xFFFFF000), 0xBE);
  EXPECT_TRUE(board.bus.Faults().empty());
  // The CPU's address arithmetic wraps too: @(1:16,ER1) with ER1 = 0xFFFFFF reads 0x000000.
  board.flash[0] = 0x5A;
  board.Poke(testing::kProgramBase, {0x6E, 0x18, 0x00, 0x01});  // mov.b @(1:16,er1),r0l
  board.cpu.SetEr(1, 0x00FFFFFF);
  board.cpu.Jump(testing::kProgramBase);
  board.cpu.Step();
  EXPECT_EQ(board.cpu.Er(0) & 0xFF, 0x5Au);
}

TEST(Bus, LaterMappingTakesPrecedenceOverEarlierMemory) {
  Bus bus;
  std::vector<std::uint8_t> ram(0x1000, 0x11);
  LoggingDevice device;
  bus.MapMemory(0xFFF000, 0x1000, ram.data(), AreaTiming::kOnChipMemory);
  bus.MapDevice(0xFFF810, 2, &device, AreaTiming::kModule8Bit);
  EXPECT_EQ(bus.Read8(0xFFF810), 0x10);  // the device
  EXPECT_EQ(bus.Read8(0xFFF812), 0x11);  // RAM on the same page
  EXPECT_EQ(bus.Read8(0xFFF000), 0x11);
  EXPECT_EQ(bus.Now(), 3u + 2 + 2);
  EXPECT_EQ(device.log.size(), 1u);
}

// Disassembly peeks: plain memory and device areas mapped with their contents, never a device.
TEST(Bus, PeekShowsMemoryAndDeviceContentsWithoutAccessing) {
  Bus bus;
  std::vector<std::uint8_t> ram(0x100, 0x00);
  const std::vector<std::uint8_t> array = {0x54, 0x70};  // rts
  LoggingDevice flash;
  LoggingDevice sci;
  bus.MapMemory(0xFFF000, 0x100, ram.data(), AreaTiming::kOnChipMemory);
  bus.MapDevice(0x000000, 2, &flash, AreaTiming::kOnChipMemory, array.data());
  bus.MapDevice(0xFFFFB8, 8, &sci, AreaTiming::kModule8Bit);
  Cpu cpu(bus);
  EXPECT_EQ(cpu.Disassemble(0x000000), "rts");
  EXPECT_EQ(cpu.Disassemble(0xFFF000), "nop");
  std::uint8_t v = 0;
  EXPECT_FALSE(bus.Peek8(0xFFFFB8, &v));
  EXPECT_FALSE(bus.Peek8(0x400000, &v));
  EXPECT_TRUE(flash.log.empty());
  EXPECT_TRUE(sci.log.empty());
  EXPECT_EQ(bus.Now(), 0u);
}

// A device's contents read directly (the flash array outside program-verify): reads and fetches
// come from the contents at on-chip timing without the device, writes still reach it, a watch
// still sees its page's reads, and switching back sends the reads to the device again.
TEST(Bus, DirectReadsOfADevicesContentsLeaveItsWritesToIt) {
  Bus bus;
  LoggingDevice flash;
  std::vector<std::uint8_t> contents(0x400, 0x5A);
  contents[0x101] = 0x77;
  bus.MapDevice(0, 0x400, &flash, AreaTiming::kOnChipMemory, contents.data());
  const auto access = [&](auto&& what) {
    flash.log.clear();
    const States before = bus.Now();
    what();
    return bus.Now() - before;
  };
  EXPECT_EQ(access([&] { EXPECT_EQ(bus.Read8(0x101), 0x01); }), 2u);  // through the device
  EXPECT_EQ(flash.log.size(), 1u);

  bus.SetDirectReads(&flash, true);
  EXPECT_EQ(access([&] { EXPECT_EQ(bus.Read8(0x101), 0x77); }), 2u);
  EXPECT_EQ(access([&] { EXPECT_EQ(bus.Fetch16(0x100), 0x5A77); }), 2u);
  EXPECT_EQ(access([&] { EXPECT_EQ(bus.Read16(0x3FE), 0x5A5A); }), 2u);
  EXPECT_TRUE(flash.log.empty());
  access([&] { bus.Write8(0x102, 0x00); });
  EXPECT_EQ(flash.log, std::vector<std::string>{"w8 102=0 @8"});
  EXPECT_EQ(contents[0x102], 0x5A) << "a write is the device's to handle";

  bus.SetWatches({{0x200, 2, Bus::WatchKind::kRead}});
  access([&] { bus.Read8(0x201); });
  EXPECT_EQ(flash.log.size(), 1u) << "a watched page's reads take the slow path";
  Bus::WatchHit hit;
  EXPECT_TRUE(bus.TakeWatchHit(&hit));
  access([&] { bus.Read8(0x101); });
  EXPECT_TRUE(flash.log.empty()) << "the other pages stay direct";
  bus.SetWatches({});

  bus.SetDirectReads(&flash, false);
  access([&] { bus.Read8(0x101); });
  EXPECT_EQ(flash.log.size(), 1u);
}

TEST(Bus, WriteObserverSeesDataWritesWithTheirTime) {
  H8Board board;
  std::vector<std::string> writes;
  board.bus.SetWriteObserver([&](Address a, unsigned size, States at) {
    writes.push_back(std::to_string(a) + "/" + std::to_string(size) + "@" + std::to_string(at));
  });
  board.Poke(testing::kProgramBase, {0x01, 0x00, 0x6D, 0xF0});  // push.l er0
  board.cpu.SetEr(7, 0xFFF800);
  board.cpu.Jump(testing::kProgramBase);
  board.cpu.Step();
  // Two fetches, the prefetch of the next word, two internal states, then the longword's two words.
  const std::vector<std::string> expected = {std::to_string(0xFFF7FC) + "/2@8", std::to_string(0xFFF7FE) + "/2@10"};
  EXPECT_EQ(writes, expected);
}

// A device access that brings an event forward ends the run after the instruction in progress.
TEST(Cpu, RunEndsAfterTheInstructionThatLoweredTheLimit) {
  H8Board board;
  board.Poke(testing::kProgramBase, {0x00, 0x00, 0x38, 0xF0, 0x00, 0x00});  // nop; mov.b r0l,@0xf0:8; nop
  board.cpu.Jump(testing::kProgramBase);
  board.cpu.RunUntil(1000);
  EXPECT_TRUE(board.result.written());
  EXPECT_EQ(board.bus.Now(), 2u + 2 + 3);
  EXPECT_EQ(board.cpu.Pc(), testing::kProgramBase + 4);
  EXPECT_EQ(board.bus.RunLimit(), kNever);
}

TEST(Cpu, OpcodeOutsideTheTableStopsNamingAddressAndBytes) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {{0x6A, 0x40}, "undefined instruction at 0xFFF000: 6A 40"},                    // MOVFPE
      {{0x7C, 0x00, 0x60, 0x00}, "undefined instruction at 0xFFF000: 7C 00 60 00"},  // BSET on 7C
      {{0x01, 0x00, 0x78, 0x00, 0x6A, 0x20}, "undefined instruction at 0xFFF000: 01 00 78 00 6A 20"},
  };
  for (const Case& c : cases) {
    H8Board board;
    board.Poke(testing::kProgramBase, c.bytes);
    board.cpu.Jump(testing::kProgramBase);
    board.cpu.RunUntil(1000);
    EXPECT_EQ(board.cpu.state(), Cpu::State::kStopped);
    EXPECT_EQ(board.cpu.StopReason(), c.reason);
    EXPECT_EQ(board.cpu.Pc(), testing::kProgramBase);
  }
}

TEST(Cpu, FetchFromUnmappedAddressStops) {
  H8Board board;
  board.Poke(testing::kProgramBase, {0x5A, 0x80, 0x00, 0x00});  // jmp @0x800000:24
  board.cpu.Jump(testing::kProgramBase);
  board.cpu.RunUntil(1000);
  EXPECT_EQ(board.cpu.state(), Cpu::State::kStopped);
  EXPECT_EQ(board.cpu.StopReason(), "instruction fetch from unmapped address 0x800000");
  ASSERT_FALSE(board.bus.Faults().empty());
  EXPECT_EQ(board.bus.Faults().front().kind, Bus::Fault::Kind::kUnmappedRead);
  EXPECT_LT(board.bus.Now(), 1000u);
}

TEST(Cpu, SleepLastsUntilReset) {
  H8Board board;
  board.Poke(0, {0x00, 0xFF, 0xF0, 0x00});
  board.Poke(testing::kProgramBase, {0x01, 0x80, 0x00, 0x00});  // sleep; nop
  board.cpu.Jump(testing::kProgramBase);
  board.cpu.RunUntil(1000);
  EXPECT_EQ(board.cpu.state(), Cpu::State::kSleeping);
  EXPECT_EQ(board.bus.Now(), 2u);
  board.cpu.RunUntil(2000);
  EXPECT_EQ(board.bus.Now(), 2u);
  board.cpu.Reset();
  EXPECT_EQ(board.cpu.state(), Cpu::State::kRunning);
  EXPECT_EQ(board.cpu.Pc(), testing::kProgramBase);
}

}  // namespace
}  // namespace zq::sim
