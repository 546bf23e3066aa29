// Debugging what h8300-elf GCC 12 builds, with the real GDB for the H8 on zq5826-sim --gdb - (GDB's
// pipe form): the ELF files with DWARF are the firmware and GDB's program file at once. The C
// example: a break on a line, next, locals, a struct, finish with its value, a watchpoint that
// fires in the timer interrupt with the backtrace through the handler into main, finish back into
// main. The C++ example: a member through `this`, a watchpoint in its own interrupt handler
// struck while main's comparison has left flags in CCR (the byte an exception pushes above the
// return address), monitor reset and load over the stub. Skipped, saying so, without that GDB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/zq5826-coff2elf/tests/h8_gdb.h"
#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::coff2elf::testing::GdbCase;
using zq::coff2elf::testing::SourceLine;

using Case = GdbCase;

std::string Debug(const std::string& elf, const std::vector<Case>& cases) {
  return zq::coff2elf::testing::CheckGdbSession(zq::coff2elf::testing::H8Gdb(), elf, cases);
}

TEST(Gcc12DebugWithGdb, CLinesLocalsStructFinishAndAWatchInTheInterrupt) {
  if (zq::coff2elf::testing::H8Gdb().empty()) GTEST_SKIP() << zq::coff2elf::testing::kNoGdb;
  const std::string line = std::to_string(SourceLine(ZQ_C_DEBUG_SOURCE, "total = add_sample"));
  const std::vector<Case> cases = {
      {"target remote | " ZQ_SIM_PROGRAM " --run " ZQ_C_DEBUG_ELF " --gdb -", R"(0x00000100 in start \(\))"},
      {"break debug.c:" + line, "Breakpoint 1 at 0x[0-9a-f]+: file .*debug\\.c, line " + line},
      {"continue", "Breakpoint 1, main \\(\\) at .*debug\\.c:" + line},
      // The locals where the frame really keeps them (GCC's prologue with call-frame information).
      {"info locals", "step = 1 '\\\\001'\ntotal = 0\n"},
      {"next", "(^|\n)" + std::to_string(SourceLine(ZQ_C_DEBUG_SOURCE, "for (step = 1;")) + "\\s+for \\(step"},
      {"print total", "= 101\n"},
      {"print readings", R"(= \{count = 1, last = 1 '\\001', total = 101\})"},
      {"delete", ""},
      {"break add_sample", "Breakpoint 2 at 0x[0-9a-f]+: file .*debug\\.c"},
      {"continue", R"(Breakpoint 2, add_sample \(r=0xffef[0-9a-f]{2} <readings>, value=2 '\\002'\) at .*debug\.c)"},
      {"print *r", R"(= \{count = 1, last = 1 '\\001', total = 101\})"},
      {"finish", R"(main \(\) at [\s\S]*Value returned is \$[0-9]+ = 103)"},
      {"delete", ""},
      {"watch tick_count", "atchpoint 3: tick_count"},
      {"continue", R"(Old value = 2\nNew value = 3\n[\s\S]*on_tick \(\) at .*debug\.c:)" +
                       std::to_string(SourceLine(ZQ_C_DEBUG_SOURCE, "++tick_count"))},
      {"backtrace",
       R"(#0 +on_tick \(\)[^\n]*\n#1 +0x[0-9a-f]{8} in imia0_handler \(\)[^\n]*\n#2 +0x00000[0-9a-f]{3} in main \(\))"},
      {"delete", ""},
      {"finish", R"(imia0_handler \(\) at .*timer\.c)"},
      {"finish", R"(main \(\) at .*debug\.c)"},
      // To the start-up code's loop after main returned (the run's end and GDB's "exited" are the
      // stub's connection handling, which its own tests cover).
      {"break main_returned", "Breakpoint 4 at"},
      {"continue", "Breakpoint 4, [\\s\\S]*main_returned"},
  };
  const std::string all = Debug(ZQ_C_DEBUG_ELF, cases);
  EXPECT_NE(all.find("total 115"), std::string::npos) << "what the firmware sent at its end:\n" << all;
}

TEST(Gcc12DebugWithGdb, CppMemberWatchInItsHandlerMonitorResetAndLoad) {
  if (zq::coff2elf::testing::H8Gdb().empty()) GTEST_SKIP() << zq::coff2elf::testing::kNoGdb;
  const std::string tick = std::to_string(SourceLine(ZQ_CPP_TICKS_SOURCE, "ticks_ = ticks_ + 1;"));
  const std::vector<Case> cases = {
      {"target remote | " ZQ_SIM_PROGRAM " --run " ZQ_CPP_TICKS_DEBUG_ELF " --gdb -", R"(0x00000100 in start \(\))"},
      {"load", R"(Loading section \.vects[\s\S]*Loading section \.text[\s\S]*Transfer rate)"},
      {"monitor help", "monitor reset  reset the chip"},
      {"break ticks.cpp:" + tick, "Breakpoint 1 at 0x[0-9a-f]+: file .*ticks\\.cpp, line " + tick},
      {"continue",
       R"(Breakpoint 1, \(anonymous namespace\)::Timer0::tick \(this=0xffef[0-9a-f]{2} <\(anonymous namespace\)::timer>\))"},
      {"print this->ticks_", "= 0\n"},
      {"print *this", R"(= \{static kStart = [\s\S]*ticks_ = 0\})"},
      {"delete", ""},
      {"watch timer.ticks_", "atchpoint 2: timer.ticks_"},
      // The breakpoint stopped before the first tick's increment, which the watchpoint then sees.
      {"continue", R"(Old value = 0\nNew value = 1\n[\s\S]*Timer0::tick \(this=)"},
      {"backtrace",
       R"(#0 [^\n]*Timer0::tick \(this=[^\n]*\n#1 +0x[0-9a-f]{8} in imia0_handler \(\)[^\n]*\n#2 +0x00000[0-9a-f]{3} in main \(\) at [^\n]*ticks\.cpp)"},
      {"print history", R"(= \{values_ = \{0, 0, 0, 0, 0, 0, 0, 0\}, next_ = 0, count_ = 0\})"},
      {"delete", ""},
      {"finish", R"(imia0_handler \(\) at .*ticks\.cpp)"},
      {"finish", R"(main \(\) at .*ticks\.cpp)"},
      {"monitor reset", "The chip is reset and stopped before its first instruction."},
      {"maintenance flush register-cache", ""},
      {"print $pc", R"(0x100 <start>)"},
      {"break main_returned", "Breakpoint 3 at"},
      {"continue", "Breakpoint 3, [\\s\\S]*main_returned"},
  };
  const std::string all = Debug(ZQ_CPP_TICKS_DEBUG_ELF, cases);
  // The constructor ran again after the reset, and that run went to its end.
  const std::size_t first = all.find("constructed\r\n");
  ASSERT_NE(first, std::string::npos) << all;
  EXPECT_NE(all.find("constructed\r\nsum 204\r\ndone", first + 1), std::string::npos) << all;
}

// GDB takes the longword an exception pushed for the return address, CCR in its top byte; with a
// flag set there (N here, every time) the interrupted frame showed as "0x08000c.. in ?? ()" and
// finish from the handler never came back. The GDB that scripts/install-h8-toolchain.sh builds
// drops that byte.
TEST(Gcc12DebugWithGdb, BacktraceAndFinishFromAnInterruptReachTheInterruptedFunction) {
  if (zq::coff2elf::testing::H8Gdb().empty()) GTEST_SKIP() << zq::coff2elf::testing::kNoGdb;
  const std::vector<Case> cases = {
      {"target remote | " ZQ_SIM_PROGRAM " --run " ZQ_INTERRUPT_PROBE_ELF " --gdb -", R"(0x00000100 in start \(\))"},
      {"break on_tick", "Breakpoint 1 at"},
      {"continue", "Breakpoint 1, on_tick \\(\\)"},
      {"continue", "Breakpoint 1, on_tick \\(\\)"},
      {"backtrace",
       R"(#0 +on_tick \(\)[^\n]*\n#1 +0x[0-9a-f]{8} in imia0_handler \(\)[^\n]*\n#2 +0x00000[0-9a-f]{3} in main \(\) at [^\n]*interrupt_probe\.c:[0-9]+\n\s*$)"},
      {"print/x $ccr", "= 0x[0-9a-f]+"},
      {"delete", ""},
      {"finish", R"(imia0_handler \(\) at .*timer\.c)"},
      {"finish", R"(main \(\) at .*interrupt_probe\.c)"},
      {"print ticks_seen", "= 2\n"},
  };
  Debug(ZQ_INTERRUPT_PROBE_ELF, cases);
}

}  // namespace
