#pragma once
// Loops (d) and (f) of the simulator speed benchmark: the busy-wait loop of (a) as firmware in the
// flash memory of the whole board, alone and with a GDB remote stub attached that has let the chip
// run (no breakpoints) and is looked at every simulated millisecond, as zq5826-sim's session does.

#include "bench/sim_speed/serial_polling_loop.h"

#include <cstdint>

namespace zq::bench {

// The busy-wait loop, position independent:
//   79 01 FF FF  mov.w #0xffff,r1
//   00 00 x5     nop
//   1B 51        dec.w #1,r1
//   46 F2        bne (the first nop)
//   40 EC        bra (the mov.w)
inline constexpr std::uint8_t kBusyWaitLoop[] = {0x79, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0x1B, 0x51, 0x46, 0xF2, 0x40, 0xEC};

// `ok`: the firmware ran the whole time (and, with `gdb`, the stub saw no stop).
PollingResult FlashBusyLoop(zq::sim::States states, bool gdb);

}  // namespace zq::bench
