#include "bench/sim_speed/timer_interrupt_loop.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "sim/chip/board.h"
#include "sim/chip/flash.h"
#include "sim/cpu/cpu.h"

namespace zq::bench {
namespace {

constexpr zq::sim::Address kRamCode = 0xFFF000;
constexpr zq::sim::Address kFlashCode = 0x000100;
constexpr zq::sim::Address kHandlerOffset = 0x20;
constexpr zq::sim::Address kLoopOffset = 0x1C;
constexpr int kImia0Vector = 24;

// Channel 0 counts at phi and clears on GRA = 15999: one compare match A per 16000 states (1 ms at
// 16 MHz). The main loop counts in ER2; the handler counts in ER3, clears IMFA0 and returns.
constexpr std::uint8_t kProgram[] = {
    0x7A, 0x07, 0x00, 0xFF, 0xFF, 0x00,  // mov.l #0xffff00,er7
    0x79, 0x00, 0x3E, 0x7F,              // mov.w #15999,r0
    0x6B, 0x80, 0xFF, 0x6C,              // mov.w r0,@GRA0
    0xF8, 0x20, 0x38, 0x68,              // mov.b #0x20,r0l; mov.b r0l,@TCR0 (clear on GRA, phi)
    0xF8, 0x10, 0x38, 0x64,              // mov.b #0x10,r0l; mov.b r0l,@TISRA (IMIEA0)
    0xF8, 0x01, 0x38, 0x60,              // mov.b #0x01,r0l; mov.b r0l,@TSTR
    0x06, 0x7F,                          // andc #0x7f,ccr
    0x0B, 0x72, 0x40, 0xFC,              // loop: inc.l #1,er2; bra loop
    0x0B, 0x73,                          // handler: inc.l #1,er3
    0x7F, 0x64, 0x72, 0x00,              // bclr #0,@TISRA
    0x56, 0x70,                          // rte
};
const char* const kListing[] = {
    "mov.l #0x00ffff00,er7", "mov.w #0x3e7f,r0",  "mov.w r0,@0xff6c:16",
    "mov.b #0x20,r0l",       "mov.b r0l,@0x68:8", "mov.b #0x10,r0l",
    "mov.b r0l,@0x64:8",     "mov.b #0x01,r0l",   "mov.b r0l,@0x60:8",
    "andc #0x7f,ccr",        "inc.l #1,er2",      nullptr,
    "inc.l #1,er3",          "bclr #0,@0x64:8",   "rte",
};  // nullptr: the branch back to the loop, "bra" and the loop's address

}  // namespace

PollingResult TimerInterruptLoop(zq::sim::States states, bool in_flash) {
  using zq::sim::Board;
  Board board;
  const zq::sim::Address code = in_flash ? kFlashCode : kRamCode;
  std::uint8_t* flash = board.flash().MutableContents();
  auto vector = [&](int n, zq::sim::Address target) {
    for (int i = 0; i < 4; ++i) flash[4 * n + i] = static_cast<std::uint8_t>(target >> (24 - 8 * i));
  };
  vector(0, code);
  vector(kImia0Vector, code + kHandlerOffset);
  std::copy(std::begin(kProgram), std::end(kProgram), in_flash ? flash + code : board.Ram() + (code - Board::kRamBase));
  char branch[32];
  std::snprintf(branch, sizeof branch, "bra 0x%06x", static_cast<unsigned>(code + kLoopOffset));
  zq::sim::Address a = code;
  for (const char* listed : kListing) {  // the bytes must be the program they claim to be
    const std::string expected = listed != nullptr ? listed : branch;
    int length = 0;
    const std::string text = board.cpu().Disassemble(a, &length);
    if (text != expected) {
      std::fprintf(stderr, "timer interrupt loop: 0x%06X decodes to \"%s\", expected \"%s\"\n", a, text.c_str(),
                   expected.c_str());
      return {};
    }
    a += static_cast<zq::sim::Address>(length);
  }
  board.PowerOnUserMode();
  board.RunFor(1000);  // past the set-up

  const std::uint32_t start_count = board.cpu().Er(3);
  const BoardSpeed speed(board);
  board.RunFor(states);
  const PollingResult r = speed.Result();
  const std::uint64_t interrupts = board.cpu().Er(3) - start_count;
  const std::uint64_t expected = states / 16000;
  if (board.cpu().state() != zq::sim::Cpu::State::kRunning || interrupts + 1 < expected || interrupts > expected + 1) {
    std::fprintf(stderr, "timer interrupt loop: %llu interrupts in %llu states, expected %llu (%s)\n",
                 static_cast<unsigned long long>(interrupts), static_cast<unsigned long long>(states),
                 static_cast<unsigned long long>(expected), board.StopReason().c_str());
    return {};
  }
  return r;
}

}  // namespace zq::bench
