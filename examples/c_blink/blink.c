/* A blink: port 4 pin 0 (P40) changes level every 100 ms (5 Hz square wave, 10 edges a second),
 * timed by a 10 ms tick of the 16-bit timer's channel 0. Between ticks the CPU sleeps. */
#include "interrupts.h"
#include "timer.h"

#define REG8(address) (*(volatile unsigned char*)(address))
#define P4DDR REG8(0xFEE003UL) /* direction (1 = output); write-only */
#define P4DR REG8(0xFFFFD3UL)  /* data; reads the latch on output pins */

#define LED 0x01
#define TICK_US 10000UL
#define TICKS_PER_EDGE 10

int main(void) {
  unsigned long next_edge = TICKS_PER_EDGE;
  P4DR = 0;
  P4DDR = LED;
  if (timer0_start(TICK_US, 0) != 0) return 1;
  zq_enable_interrupts();
  for (;;) {
    while ((long)(timer0_ticks() - next_edge) < 0) zq_sleep();
    P4DR ^= LED;
    next_edge += TICKS_PER_EDGE;
  }
}
