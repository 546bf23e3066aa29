/* For GDB's view of an interrupted function: the timer interrupt strikes main's loop, whose every
 * instruction leaves the N flag set (the counter is negative), so the CCR byte that the exception
 * pushes above the return address is never zero. */
#include "interrupts.h"
#include "timer.h"

volatile unsigned int ticks_seen;

static void on_tick(void) { ++ticks_seen; }

int main(void) {
  volatile long below_zero = -1;
  if (timer0_start(1000, on_tick) != 0) return 1;
  zq_enable_interrupts();
  for (;;) below_zero = below_zero - 1;
}
