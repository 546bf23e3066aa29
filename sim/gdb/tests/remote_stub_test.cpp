// The remote stub packet by packet against a board running a tiny program, with no GDB: each
// packet as GDB frames it, and the bytes the stub answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/flash.h"
#include "sim/cpu/cpu.h"
#include "sim/gdb/board_target.h"
#include "sim/gdb/remote_stub.h"
#include "sim/gdb/tests/loop_program.h"

namespace {

using zq::sim::Board;
using zq::sim::gdb::BoardTarget;
using zq::sim::gdb::Stub;

using zq::sim::gdb::testing::Acked;
using zq::sim::gdb::testing::LoopImage;
using zq::sim::gdb::testing::Wire;

class StubTest : public ::testing::Test {
 protected:
  StubTest() : target_(board_), stub_(target_, [this](std::string_view b) { out_.append(b); }) {
    const std::vector<std::uint8_t> image = LoopImage();
    std::copy(image.begin(), image.end(), board_.flash().MutableContents());
    board_.PowerOnUserMode();
    board_.cpu().DebugHalt();  // as the simulator holds the chip for GDB
  }

  // The stub's whole answer to bytes from GDB.
  std::string Raw(const std::string& bytes) {
    out_.clear();
    stub_.Receive(bytes);
    return out_;
  }
  // The reply payload to one packet, after checking the ack and the reply's framing.
  std::string Ask(const std::string& payload) {
    const std::string got = Raw(Wire(payload));
    if (stub_.state() == Stub::State::kRunning) {
      EXPECT_EQ(got, "+") << payload;
      return {};
    }
    EXPECT_GE(got.size(), 5u) << payload;
    if (got.size() < 5) return got;
    EXPECT_EQ(got.substr(0, 2), "+$") << payload;
    const std::string reply = got.substr(2, got.size() - 5);
    EXPECT_EQ(got.substr(1), Wire(reply)) << payload;
    return reply;
  }
  // Runs the board and returns the stop reply, or "" if there was none.
  std::string RunAndPoll(zq::sim::States states = 20000) {
    board_.RunFor(states);
    out_.clear();
    if (!stub_.Poll()) return {};
    EXPECT_EQ(out_.substr(0, 1), "$");
    return out_.substr(1, out_.size() - 4);
  }
  std::uint32_t Reg(int n) {
    char p[8];
    std::snprintf(p, sizeof p, "p%x", n);
    return static_cast<std::uint32_t>(std::stoul(Ask(p), nullptr, 16));
  }

  Board board_;
  BoardTarget target_;
  std::string out_;
  Stub stub_;
};

struct Exchange {
  const char* packet;
  const char* reply;
};

// Packets answered at once, on the board just after reset.
TEST_F(StubTest, AnswersEachPacketAfterReset) {
  const Exchange table[] = {
      {"?", "S05"},
      {"p9", "00000100"},          // pc from the reset vector
      {"p8", "00000080"},          // ccr: I set by the reset
      {"pd", "E01"},               // no register 13
      {"pzz", "E01"},              // malformed
      {"m0,4", "00000100"},        // the vector in flash
      {"m100,6", "7a0700fff000"},  // code in flash
      {"mffef20,2", "0000"},       // RAM
      {"mfff000,4", "00000000"},   // RAM
      {"m800000,1", "E01"},        // unmapped
      {"mffffb3,1", "E01"},        // an I/O register: reading could change the device
      {"m1fffe,4", "ffff"},        // only the readable part
      {"m100", "E01"},             // malformed
      {"mxyz,2", "E01"},           // malformed
      {"M800000,1:00", "E01"},     // unmapped
      {"Mffef30,2:123", "E01"},    // odd hex
      {"Mffef30,3:1234", "E01"},   // length and data differ
      {"qSupported:multiprocess+;swbreak+;hwbreak+", "PacketSize=1000;qXfer:features:read+;swbreak+"},
      {"qXfer:features:read:other.xml:0,10", "E00"},
      {"vMustReplyEmpty", ""},  // unknown: empty
      {"Hg0", ""},
      {"qTStatus", ""},
      {"vCont?", ""},
      {"Z1,100,2", ""},        // hardware breakpoints: not supported
      {"Z0,100", "E01"},       // malformed
      {"Z2,ffef20,0", "E01"},  // a watch of no bytes
      {"P3", "E01"},           // malformed
      {"P3=123", "E01"},       // not 8 digits
      {"G0011", "E01"},        // not whole registers
  };
  for (const Exchange& e : table) EXPECT_EQ(Ask(e.packet), e.reply) << e.packet;
}

TEST_F(StubTest, GReadsThirteenRegistersAfterReset) {
  const std::string g = Ask("g");
  ASSERT_EQ(g.size(), 13u * 8);
  EXPECT_EQ(g.substr(0, 64), std::string(64, '0'));  // er0-er6, sp
  EXPECT_EQ(g.substr(64, 8), "00000080");            // ccr
  EXPECT_EQ(g.substr(72, 8), "00000100");            // pc
  EXPECT_EQ(g.substr(96, 8), "00000000");            // inst: none yet
}

TEST_F(StubTest, WritesMemoryAndRegistersAndReadsThemBack) {
  EXPECT_EQ(Ask("Mffef30,3:a1b2c3"), "OK");
  EXPECT_EQ(Ask("mffef2f,5"), "00a1b2c300");
  EXPECT_EQ(Ask("M200,2:abcd"), "OK");  // flash, as GDB's load writes it
  EXPECT_EQ(Ask("m200,2"), "abcd");
  EXPECT_EQ(Ask("Xffef40,0:"), "OK");  // GDB's probe
  // Binary data with the bytes that must be escaped: '}' '#' '$' '*', each sent as '}' and XOR 0x20.
  EXPECT_EQ(Raw(Wire("Xffef40,5:}]}\x03}\x04}\x0a\x01")), Acked(Wire("OK")));
  EXPECT_EQ(Ask("mffef40,5"), "7d23242a01");

  const std::string regs = "11111111222222223333333344444444555555556666666677777777fff00000000000c100000108";
  EXPECT_EQ(Ask("G" + regs), "OK");
  EXPECT_EQ(Ask("g").substr(0, regs.size()), regs);
  EXPECT_EQ(Ask("P3=deadbeef"), "OK");
  EXPECT_EQ(Ask("p3"), "deadbeef");
  EXPECT_EQ(Ask("P9=0000010a"), "OK");
  EXPECT_EQ(board_.cpu().Pc(), 0x10Au);
  const std::uint32_t cycles = Reg(10);
  EXPECT_EQ(Ask("Pa=00000000"), "OK");  // cycles cannot be written
  EXPECT_EQ(Reg(10), cycles);
}

TEST_F(StubTest, StepsOneInstructionAndCyclesGrowByItsStates) {
  const std::uint32_t cycles = Reg(10);
  EXPECT_EQ(Ask("s"), "");
  EXPECT_EQ(RunAndPoll(), "T05");
  EXPECT_EQ(Reg(9), 0x106u);
  EXPECT_EQ(Reg(10) - cycles, 6u);  // mov.l #imm:32,er7: 6 states
  EXPECT_EQ(Reg(7), 0xFFF000u);
  EXPECT_EQ(Reg(12), 1u);
  // s with an address steps from there.
  EXPECT_EQ(Ask("s108"), "");
  EXPECT_EQ(RunAndPoll(), "T05");
  EXPECT_EQ(Reg(9), 0x10Au);
  EXPECT_EQ(Ask("?"), "T05");
}

// GDB's "monitor" sends the command as hex (qRcmd,HEX) and prints the hex-coded answer.
std::string MonitorPacket(const std::string& command) {
  std::string packet = "qRcmd,";
  for (const unsigned char c : command) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    packet += hex;
  }
  return packet;
}
std::string Unhex(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return text;
}

TEST_F(StubTest, MonitorResetHoldsTheChipBeforeItsFirstInstructionAndKeepsBreakpoints) {
  const std::uint32_t cycles_after_reset = Reg(10);  // the reset sequence's own states
  EXPECT_EQ(Ask("Z0,10a,2"), "OK");
  EXPECT_EQ(Ask("c"), "");
  EXPECT_EQ(RunAndPoll(), "T05swbreak:;");
  EXPECT_EQ(Reg(0) & 0xFF, 0x56u);
  ASSERT_EQ(Unhex(Ask(MonitorPacket("reset"))), "The chip is reset and stopped before its first instruction.\n");
  EXPECT_EQ(Reg(9), 0x100u);  // the reset vector's target
  EXPECT_EQ(Reg(10), cycles_after_reset);
  const zq::sim::States now = board_.Now();
  board_.RunFor(1000);
  EXPECT_EQ(board_.Now(), now) << "the chip runs after the reset";
  // Run again from the reset, to the breakpoint that stayed: R0L counts from 0x55 afresh.
  EXPECT_EQ(Ask("c"), "");
  EXPECT_EQ(RunAndPoll(), "T05swbreak:;");
  EXPECT_EQ(Reg(0) & 0xFF, 0x56u);
}

TEST_F(StubTest, MonitorHelpListsTheCommandsAndAnUnknownOneIsNamed) {
  const struct {
    std::string command;
    std::string answer;
  } cases[] = {
      {"help",
       "monitor reset  reset the chip and stop it before its first instruction\n"
       "monitor help   list these commands\n"},
      {"  help ",
       "monitor reset  reset the chip and stop it before its first instruction\n"
       "monitor help   list these commands\n"},
      {"resetx", "Unknown monitor command \"resetx\"; \"monitor help\" lists the commands.\n"},
      {"", "Unknown monitor command \"\"; \"monitor help\" lists the commands.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Unhex(Ask(MonitorPacket(c.command))), c.answer) << c.command;
  EXPECT_EQ(Ask("qRcmd,7"), "E01");  // not whole hex bytes
  EXPECT_EQ(Reg(12), 0u);            // none of them touched the chip
}

TEST_F(StubTest, ContinueStopsAtABreakpointWithSwbreakAndGoesOnFromIt) {
  EXPECT_EQ(Ask("Z0,10a,2"), "OK");
  EXPECT_EQ(Ask("c"), "");
  EXPECT_EQ(RunAndPoll(), "T05swbreak:;");
  EXPECT_EQ(Reg(9), 0x10Au);
  EXPECT_EQ(Reg(0) & 0xFF, 0x56u);
  // No time passes while stopped.
  const zq::sim::States now = board_.Now();
  board_.RunFor(1000);
  EXPECT_EQ(board_.Now(), now);
  // Continuing from the breakpoint runs one loop round to it again.
  EXPECT_EQ(Ask("c"), "");
  EXPECT_EQ(RunAndPoll(), "T05swbreak:;");
  EXPECT_EQ(Reg(0) & 0xFF, 0x57u);
  // Removed, nothing stops the loop; a step is no breakpoint stop.
  EXPECT_EQ(Ask("z0,10a,2"), "OK");
  EXPECT_EQ(Ask("s"), "");
  EXPECT_EQ(RunAndPoll(), "T05");
  EXPECT_EQ(Ask("c"), "");
  EXPECT_EQ(RunAndPoll(), "");
}

TEST_F(StubTest, WatchpointsStopAfterTheAccessingInstruction) {
  struct Case {
    const char* insert;
    const char* reply;
    std::uint32_t pc;  // after the instruction that touched 0xffef20
  };
  const Case cases[] = {
      {"Z2,ffef20,1", "T05watch:00ffef20;", 0x110},   // the store
      {"Z3,ffef20,1", "T05rwatch:00ffef20;", 0x116},  // the load
      {"Z4,ffef1f,2", "T05awatch:00ffef1f;", 0x110},  // the store, one byte of a wider range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.insert);
    EXPECT_EQ(Ask("P9=00000108"), "OK");
    EXPECT_EQ(Ask(c.insert), "OK");
    EXPECT_EQ(Ask("c"), "");
    EXPECT_EQ(RunAndPoll(), c.reply);
    EXPECT_EQ(Reg(9), c.pc);
    std::string remove = c.insert;
    remove[0] = 'z';
    EXPECT_EQ(Ask(remove), "OK");
  }
  // With the watches gone the loop runs on.
  EXPECT_EQ(Ask("c"), "");
  EXPECT_EQ(RunAndPoll(), "");
}

TEST_F(StubTest, InterruptWhileRunningStopsWithT02) {
  EXPECT_EQ(Ask("c"), "");
  EXPECT_EQ(RunAndPoll(), "");
  EXPECT_EQ(Raw("$g#67"), "+");  // GDB waits for the stop reply: packets are only acknowledged
  EXPECT_EQ(Raw("\x03"), "");
  EXPECT_EQ(RunAndPoll(), "T02");
  const zq::sim::States now = board_.Now();
  board_.RunFor(1000);
  EXPECT_EQ(board_.Now(), now);
  EXPECT_EQ(Ask("?"), "T02");
}

TEST_F(StubTest, BadFramingIsAnsweredMinusAndAMinusResends) {
  EXPECT_EQ(Raw("$g#00"), "-");                               // wrong checksum
  EXPECT_EQ(Raw("$g#z7"), "-");                               // not hex
  EXPECT_EQ(Raw("$m0,4$?#3f"), "-+$S05#b8");                  // a packet cut short by the next one
  EXPECT_EQ(Raw("xyz+"), "");                                 // noise and acks between packets
  EXPECT_EQ(Raw("$" + std::string(5000, 'm') + "#00"), "-");  // too long
  EXPECT_EQ(Raw("-"), "$S05#b8");                             // GDB asks for the last packet again
  EXPECT_EQ(Raw(Wire("p9")), Acked(Wire("00000100")));        // and all is well after
}

TEST_F(StubTest, TargetDescriptionNamesTheH8300h) {
  std::string xml;
  for (int round = 0; round < 100; ++round) {
    char q[64];
    std::snprintf(q, sizeof q, "qXfer:features:read:target.xml:%zx,40", xml.size());
    const std::string part = Ask(q);
    ASSERT_FALSE(part.empty());
    xml += part.substr(1);
    if (part[0] == 'l') break;
    ASSERT_EQ(part[0], 'm');
  }
  EXPECT_NE(xml.find("<architecture>h8300h</architecture>"), std::string::npos);
  // GDB's H8/300H warns about registers in a description: it has its own 13.
  EXPECT_EQ(xml.find("<reg "), std::string::npos);
  EXPECT_EQ(xml, std::string(zq::sim::gdb::TargetDescription()));
  EXPECT_EQ(Ask("qXfer:features:read:target.xml:ffff,10"), "l");
}

TEST_F(StubTest, DetachClearsBreakpointsAndTheBoardRunsOn) {
  EXPECT_EQ(Ask("Z0,10a,2"), "OK");
  EXPECT_EQ(Raw(Wire("D")), Acked(Wire("OK")));
  EXPECT_EQ(stub_.state(), Stub::State::kDetached);
  const std::uint64_t before = board_.cpu().Instructions();
  board_.RunFor(20000);
  EXPECT_GT(board_.cpu().Instructions(), before + 100);
  EXPECT_FALSE(board_.cpu().DebugHalted());
}

TEST_F(StubTest, KillEndsWithoutAReplyAndVKillWithOk) {
  EXPECT_EQ(Raw(Wire("k")), "+");
  EXPECT_EQ(stub_.state(), Stub::State::kKilled);
  stub_.Reset();
  EXPECT_EQ(Raw(Wire("vKill;1")), Acked(Wire("OK")));
  EXPECT_EQ(stub_.state(), Stub::State::kKilled);
}

TEST_F(StubTest, TheFirmwaresEndIsReportedOnlyToAWaitingGdb) {
  EXPECT_FALSE(stub_.Exited(0));
  EXPECT_EQ(Ask("c"), "");
  out_.clear();
  EXPECT_TRUE(stub_.Exited(5));
  EXPECT_EQ(out_, Wire("W05"));
}

TEST_F(StubTest, AStoppedCpuIsReportedWithT04Once) {
  // jmp @0x800000: the next fetch comes from unmapped memory and stops the CPU.
  const std::uint8_t jump[] = {0x5A, 0x80, 0x00, 0x00};
  std::copy(std::begin(jump), std::end(jump), board_.flash().MutableContents() + 0x116);
  EXPECT_EQ(Ask("c"), "");
  EXPECT_EQ(RunAndPoll(), "T04");
  EXPECT_EQ(board_.StopState(), zq::sim::BoardStop::kFault);
  // Resumed, the CPU cannot go on: the simulator's end is what GDB hears next.
  EXPECT_EQ(Ask("c"), "");
  EXPECT_EQ(RunAndPoll(), "");
  out_.clear();
  EXPECT_TRUE(stub_.Exited(6));
  EXPECT_EQ(out_, Wire("W06"));
}

}  // namespace
