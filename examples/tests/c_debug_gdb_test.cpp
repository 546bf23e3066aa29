// The debugging loop of the README with the real GDB for the H8: c_debug.elf (compiled with
// -gstabs, converted by zq5826-coff2elf) in GDB, the firmware c_debug.mot on zq5826-sim --gdb -
// (GDB's pipe form, so that runs side by side need no ports). Skipped, saying so, when there is no
// GDB for the H8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/zq5826-coff2elf/tests/h8_gdb.h"
#include "tools/zq5826-sim/sim_child.h"

namespace {

int SourceLine(const std::string& text) { return zq::coff2elf::testing::SourceLine(ZQ_C_DEBUG_SOURCE, text); }

TEST(CDebugWithGdb, BreaksStepsPrintsWatchesAnInterruptsWriteAndRunsToTheEnd) {
  const std::string gdb = zq::coff2elf::testing::H8Gdb();
  if (gdb.empty()) GTEST_SKIP() << zq::coff2elf::testing::kNoGdb;
  const std::string line = std::to_string(SourceLine("total = add_sample"));
  using Case = zq::coff2elf::testing::GdbCase;
  const std::vector<Case> cases = {
      {"target remote | " ZQ_SIM_PROGRAM " --run " ZQ_C_DEBUG_MOT " --gdb -",
       R"(0x00000100 in start \(\))"},  // stopped before the first instruction: _start, where the reset vector points
      {"break debug.c:" + line, "Breakpoint 1 at 0x[0-9a-f]+: file .*debug\\.c, line " + line},
      {"continue", "Breakpoint 1, main \\(\\) at .*debug\\.c:" + line},
      {"print total", "= 0\n"},  // before the line runs
      {"next", "(^|\n)" + std::to_string(SourceLine("for (step = 1;")) + "\\s+for \\(step"},
      {"print total", "= 101\n"},  // 100 to start with, and the first sample
      {"print readings", R"(= \{count = 1, last = 1 '\\001', total = 101\})"},
      {"info registers",
       R"(er0\s+0x[0-9a-f]{8}[\s\S]*sp\s+0x00ff[\s\S]*pc\s+0x[0-9a-f]{8}[\s\S]*cycles\s+0x[0-9a-f]+)"},
      {"delete", ""},
      {"watch tick_count", "atchpoint 2: tick_count"},
      {"continue", R"(Old value = 1\nNew value = 2\n[\s\S]*on_tick \(\) at .*debug\.c:)" +
                       std::to_string(SourceLine("++tick_count"))},
      {"backtrace", R"(#0 [^\n]*on_tick \(\)[^\n]*\n#1 [^\n]*imia0_handler \(\)[^\n]*\n#2 [^\n]*main \(\))"},
      {"delete", ""},
      {"continue", R"(\[Inferior 1 \(Remote target\) exited normally\])"},
  };
  const std::string all = zq::coff2elf::testing::CheckGdbSession(gdb, ZQ_C_DEBUG_ELF, cases);
  EXPECT_NE(all.find("total 115"), std::string::npos) << "what the firmware sent at its end:\n" << all;
}

}  // namespace
