#include "bench/sim_speed/serial_polling_loop.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "sim/chip/board.h"
#include "sim/cpu/cpu.h"

namespace zq::bench {
namespace {

// The program, downloaded through the boot program: takes over serial channel 1, says "OK", then
// polls RDRF with btst/beq (11 states a pass, one register read each) and answers each byte with
// the byte plus one. Assembled from sim/chip/tests/echo_program.s.
constexpr std::uint8_t kProgram[] = {
    0x7A, 0x07, 0x00, 0xFF, 0xFF, 0x00,  // mov.l #0xffff00,er7
    0xF9, 0x00, 0x39, 0xBE, 0x39, 0xB8,  // mov.b #0,r1l; mov.b r1l,@SCMR1; mov.b r1l,@SMR1
    0xF9, 0x30, 0x39, 0xBA,              // mov.b #0x30,r1l; mov.b r1l,@SCR1
    0xF8, 0x4F, 0x55, 0x1E,              // mov.b #'O',r0l; bsr send
    0xF8, 0x4B, 0x55, 0x1A,              // mov.b #'K',r0l; bsr send
    0x7E, 0xBC, 0x73, 0x60, 0x47, 0xFA,  // next: btst #6,@SSR1; beq next
    0x28, 0xBD, 0x29, 0xBC,              // mov.b @RDR1,r0l; mov.b @SSR1,r1l
    0xF9, 0xBF, 0x39, 0xBC,              // mov.b #0xbf,r1l; mov.b r1l,@SSR1
    0xA8, 0xFF, 0x47, 0x06,              // cmp.b #0xff,r0l; beq halt
    0x0A, 0x08, 0x55, 0x04, 0x40, 0xE8,  // inc r0l; bsr send; bra next
    0x40, 0xFE,                          // halt: bra halt
    0x7E, 0xBC, 0x73, 0x70, 0x47, 0xFA,  // send: btst #7,@SSR1; beq send
    0x38, 0xBB, 0xF9, 0x7F, 0x39, 0xBC,  // mov.b r0l,@TDR1; mov.b #0x7f,r1l; mov.b r1l,@SSR1
    0x54, 0x70,                          // rts
};

}  // namespace

BoardSpeed::BoardSpeed(zq::sim::Board& board)
    : board_(board),
      start_(board.Now()),
      start_instructions_(board.cpu().Instructions()),
      t0_(std::chrono::steady_clock::now()) {}

PollingResult BoardSpeed::Result() const {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
  const std::uint64_t instructions = board_.cpu().Instructions() - start_instructions_;
  return {true, static_cast<double>(board_.Now() - start_) / seconds, static_cast<double>(instructions) / seconds};
}

PollingResult SerialPollingLoop(zq::sim::States states) {
  using zq::sim::Board;
  Board board;
  board.PowerOnBootMode();
  const zq::sim::States timeout = board.MillisecondsToStates(5010);
  auto exchange = [&](std::uint8_t b) {
    board.HostSend(b);
    return board.HostReceive(timeout);
  };
  for (int i = 0; i < 11; ++i) board.HostSend(0x00);
  bool ok = board.HostReceive(timeout) == 0x00 && exchange(0x55) == 0xAA && exchange(0x00) == 0x00 &&
            exchange(sizeof kProgram) == sizeof kProgram;
  for (std::uint8_t b : kProgram) ok = ok && exchange(b) == b;
  ok = ok && board.HostReceive(timeout) == 0xAA && board.HostReceive(timeout) == 'O' &&
       board.HostReceive(timeout) == 'K';
  if (!ok) {
    std::fprintf(stderr, "serial polling loop: the program did not start (%s)\n", board.StopReason().c_str());
    return {};
  }

  // Eight bytes in flight at a time: the line never rests, the program polls between them.
  const BoardSpeed speed(board);
  const zq::sim::States start = board.Now();
  std::uint8_t value = 0;
  while (ok && board.Now() - start < states) {
    for (int i = 0; i < 8; ++i) board.HostSend(static_cast<std::uint8_t>((value + i) % 0xFF));
    for (int i = 0; i < 8; ++i) ok = ok && board.HostReceive(timeout) == (value + i) % 0xFF + 1;
    value = static_cast<std::uint8_t>((value + 8) % 0xFF);
  }
  const PollingResult r = speed.Result();
  if (!ok) {
    std::fprintf(stderr, "serial polling loop: a wrong or missing answer (%s)\n", board.StopReason().c_str());
    return {};
  }
  return r;
}

}  // namespace zq::bench
