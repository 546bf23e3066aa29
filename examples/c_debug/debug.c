/* A program to try GDB on: a 1 ms tick of the 16-bit timer's channel 0 counts in `tick_count`
 * (inside the timer interrupt, IMIA0), and main adds a sample to `readings` at each of the first
 * five ticks, then reports the total on serial channel 1 and returns. */
#include "interrupts.h"
#include "sci1.h"
#include "timer.h"

#define TICK_US 1000UL
#define SAMPLES 5

struct reading {
  unsigned int count; /* samples taken */
  unsigned char last; /* the latest sample */
  long total;         /* the sum of all samples, from the starting value */
};

volatile unsigned int tick_count;      /* .bss: counted by the timer interrupt */
struct reading readings = {0, 0, 100}; /* .data: its starting values come from flash */

/* Runs inside the timer interrupt at every tick. */
static void on_tick(void) { ++tick_count; }

static long add_sample(struct reading* r, unsigned char value) {
  r->count++;
  r->last = value;
  r->total += value;
  return r->total;
}

int main(void) {
  unsigned char step;
  long total = 0;
  if (sci1_init(9600) != 0) return 1;
  if (timer0_start(TICK_US, on_tick) != 0) return 1;
  zq_enable_interrupts();
  for (step = 1; step <= SAMPLES; ++step) {
    while (tick_count < step) zq_sleep();
    total = add_sample(&readings, step);
  }
  timer0_stop();
  sci1_print(total == 115 ? "total 115\r\n" : "wrong total\r\n");
  return 0;
}
