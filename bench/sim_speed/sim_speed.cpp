// Speed of the chip simulator: simulated CPU states per second of wall time, and the ratio to a
// real chip at 16 MHz. The target is at least 20 times the real chip on each loop from RAM, and 40
// times for firmware in the flash memory (what zq5826-sim --run runs).
//
//   (a) the busy-wait loop: five NOP, DEC.W #1,R1, BNE from on-chip RAM (16 states a pass), the
//       bare CPU and bus.
//   (b) the serial polling loop: added by the board's owner below (see "Loop (b)").
//   (c) the timer interrupt loop: a 1 kHz interrupt from the 16-bit timer and a busy main loop.
//   (d) the busy-wait loop as firmware in flash on the whole board.
//   (e) the timer interrupt loop in flash.
//   (f) (d) with the GDB stub attached, the chip let run without breakpoints.
//
// Usage: zq_bench_sim_speed [seconds of simulated time per loop, default 20]

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/sim_speed/flash_busy_loop.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"
#ifdef ZQ_BENCH_SERIAL_POLLING
#include "bench/sim_speed/serial_polling_loop.h"
#include "bench/sim_speed/timer_interrupt_loop.h"
#endif

namespace {

using zq::sim::AreaTiming;
using zq::sim::Bus;
using zq::sim::Cpu;
using zq::sim::States;

constexpr double kChipHz = 16e6;
constexpr double kTargetRatio = 20.0;
constexpr double kFlashTargetRatio = 40.0;

struct Result {
  double states_per_second;
  double instructions_per_second;
};

// Runs `cpu` for `states` simulated states in slices, as the board does between device events.
Result Run(Bus& bus, Cpu& cpu, States states) {
  const States slice = 16000;  // 1 ms of chip time
  const States start = bus.Now();
  const std::uint64_t start_instructions = cpu.Instructions();
  const auto t0 = std::chrono::steady_clock::now();
  while (bus.Now() - start < states && cpu.state() == Cpu::State::kRunning) {
    cpu.RunUntil(bus.Now() + slice);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return Result{static_cast<double>(bus.Now() - start) / seconds,
                static_cast<double>(cpu.Instructions() - start_instructions) / seconds};
}

bool Report(const char* name, const Result& r, double target = kTargetRatio) {
  const double ratio = r.states_per_second / kChipHz;
  std::printf("%-28s %8.1f M states/s  %7.1f M instructions/s  %6.1fx a 16 MHz chip  (target %.0fx: %s)\n", name,
              r.states_per_second / 1e6, r.instructions_per_second / 1e6, ratio, target,
              ratio >= target ? "met" : "NOT met");
  return ratio >= target;
}

// Loop (a): on-chip RAM at 0xFFEF10-0xFFFF0F, the program at 0xFFF000.
bool BusyWaitLoop(States states) {
  static const char* const kListing[] = {"mov.w #0xffff,r1", "nop",          "nop",         "nop", "nop", "nop",
                                         "dec.w #1,r1",      "bne 0xfff004", "bra 0xfff000"};
  std::vector<std::uint8_t> ram(0x1000, 0);
  std::vector<std::uint8_t> flash(0x20000, 0xFF);
  Bus bus;
  bus.MapMemory(0, 0x20000, flash.data(), AreaTiming::kOnChipMemory, false);
  bus.MapMemory(0xFFEF10, 0x1000, ram.data(), AreaTiming::kOnChipMemory);
  std::copy(std::begin(zq::bench::kBusyWaitLoop), std::end(zq::bench::kBusyWaitLoop),
            ram.begin() + (0xFFF000 - 0xFFEF10));
  Cpu cpu(bus);
  zq::sim::Address a = 0xFFF000;
  for (const char* expected : kListing) {  // the bytes must be the loop they claim to be
    int length = 0;
    const std::string text = cpu.Disassemble(a, &length);
    if (text != expected) {
      std::fprintf(stderr, "busy-wait loop: 0x%06X decodes to \"%s\", expected \"%s\"\n", a, text.c_str(), expected);
      return false;
    }
    a += static_cast<zq::sim::Address>(length);
  }
  cpu.Jump(0xFFF000);
  const Result r = Run(bus, cpu, states);
  if (cpu.state() != Cpu::State::kRunning || !bus.Faults().empty()) {
    std::fprintf(stderr, "busy-wait loop stopped: %s\n", cpu.StopReason().c_str());
    return false;
  }
  return Report("(a) busy-wait loop", r);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: %s [simulated seconds per loop]\n", argv[0]);
    return 2;
  }
  const auto states = static_cast<States>(seconds * kChipHz);
  // The figures are per wall second; on a shared machine the process may get less than a whole
  // CPU, which the closing line shows.
  const std::clock_t cpu0 = std::clock();
  const auto wall0 = std::chrono::steady_clock::now();
  bool ok = BusyWaitLoop(states);
  // Loop (b): the serial polling loop on the whole board (sim/chip), in bench/sim_speed/serial_polling_loop.cpp.
#ifdef ZQ_BENCH_SERIAL_POLLING
  const zq::bench::PollingResult polling = zq::bench::SerialPollingLoop(states);
  ok = polling.ok &&
       Report("(b) serial polling loop", Result{polling.states_per_second, polling.instructions_per_second}) && ok;
  // Loop (c): the timer interrupt loop on the whole board, in bench/sim_speed/timer_interrupt_loop.cpp.
  const zq::bench::PollingResult timer = zq::bench::TimerInterruptLoop(states);
  ok = timer.ok &&
       Report("(c) 1 kHz timer interrupt", Result{timer.states_per_second, timer.instructions_per_second}) && ok;
  // Loops (d)-(f): firmware in flash, on the whole board.
  const zq::bench::PollingResult flash_busy = zq::bench::FlashBusyLoop(states, false);
  ok = flash_busy.ok &&
       Report("(d) busy-wait loop in flash", Result{flash_busy.states_per_second, flash_busy.instructions_per_second},
              kFlashTargetRatio) &&
       ok;
  const zq::bench::PollingResult flash_timer = zq::bench::TimerInterruptLoop(states, true);
  ok = flash_timer.ok &&
       Report("(e) 1 kHz timer in flash", Result{flash_timer.states_per_second, flash_timer.instructions_per_second},
              kFlashTargetRatio) &&
       ok;
  const zq::bench::PollingResult flash_gdb = zq::bench::FlashBusyLoop(states, true);
  ok = flash_gdb.ok &&
       Report("(f) (d) with GDB attached", Result{flash_gdb.states_per_second, flash_gdb.instructions_per_second},
              kFlashTargetRatio) &&
       ok;
#endif
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  std::printf("wall time %.2f s, CPU time %.2f s (%.0f%% of one CPU)\n", wall, cpu, 100.0 * cpu / wall);
  return ok ? 0 : 1;
}
