#include "bench/sim_speed/flash_busy_loop.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "sim/chip/board.h"
#include "sim/chip/flash.h"
#include "sim/cpu/cpu.h"
#include "sim/gdb/board_target.h"
#include "sim/gdb/remote_stub.h"

namespace zq::bench {
namespace {

constexpr zq::sim::Address kCode = 0x000100;
const char* const kListing[] = {"mov.w #0xffff,r1", "nop",          "nop",         "nop", "nop", "nop",
                                "dec.w #1,r1",      "bne 0x000104", "bra 0x000100"};
constexpr zq::sim::States kSlice = 16000;  // 1 ms at 16 MHz: how often the stub is looked at

}  // namespace

PollingResult FlashBusyLoop(zq::sim::States states, bool gdb) {
  using zq::sim::Board;
  Board board;
  std::uint8_t* flash = board.flash().MutableContents();
  for (int i = 0; i < 4; ++i) flash[i] = static_cast<std::uint8_t>(kCode >> (24 - 8 * i));
  std::copy(std::begin(kBusyWaitLoop), std::end(kBusyWaitLoop), flash + kCode);
  zq::sim::Address a = kCode;
  for (const char* expected : kListing) {  // the bytes must be the loop they claim to be
    int length = 0;
    const std::string text = board.cpu().Disassemble(a, &length);
    if (text != expected) {
      std::fprintf(stderr, "flash busy loop: 0x%06X decodes to \"%s\", expected \"%s\"\n", a, text.c_str(), expected);
      return {};
    }
    a += static_cast<zq::sim::Address>(length);
  }
  board.PowerOnUserMode();

  std::string replies;
  zq::sim::gdb::BoardTarget target(board);
  zq::sim::gdb::Stub stub(target, [&](std::string_view bytes) { replies.append(bytes); });
  if (gdb) {
    board.cpu().DebugHalt();
    stub.Receive("$c#63");  // continue, with no breakpoint set
  }
  const BoardSpeed speed(board);
  const zq::sim::States start = board.Now();
  while (board.Now() - start < states && board.cpu().state() == zq::sim::Cpu::State::kRunning) {
    board.RunFor(kSlice);
    if (gdb) stub.Poll();
  }
  const PollingResult r = speed.Result();
  // A stop reply would have shown a halt; "+" is the acknowledgement of the continue.
  if (board.cpu().state() != zq::sim::Cpu::State::kRunning || board.cpu().DebugHalted() || replies.size() > 1) {
    std::fprintf(stderr, "flash busy loop stopped: %s%s\n", board.StopReason().c_str(), replies.c_str());
    return {};
  }
  return r;
}

}  // namespace zq::bench
