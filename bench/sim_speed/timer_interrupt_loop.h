#pragma once
// Loop (c) of the simulator speed benchmark: firmware on the whole board with a 1 kHz interrupt from
// the 16-bit timer (compare match A clearing the counter) and a busy main loop, its code in on-chip
// RAM or (loop (e)) in the flash memory.

#include "bench/sim_speed/serial_polling_loop.h"

namespace zq::bench {

// `ok`: the firmware ran and its handler counted one interrupt per simulated millisecond.
PollingResult TimerInterruptLoop(zq::sim::States states, bool in_flash = false);

}  // namespace zq::bench
