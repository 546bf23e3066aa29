/* Channel 0 of the 16-bit timer as a periodic tick (timer.h). */
#include "timer.h"

#include "arith.h"
#include "interrupts.h"

#define REG8(address) (*(volatile unsigned char*)(address))
#define REG16(address) (*(volatile unsigned int*)(address))
#define TSTR REG8(0xFFFF60UL)   /* start: STR0 in bit 0 */
#define TISRA REG8(0xFFFF64UL)  /* compare match A: enables IMIEA2-0 in bits 6-4, flags IMFA2-0 in 2-0 */
#define TCR0 REG8(0xFFFF68UL)   /* control: counter clear in bits 6-5, clock select in bits 2-0 */
#define TCNT0 REG16(0xFFFF6AUL) /* counter */
#define GRA0 REG16(0xFFFF6CUL)  /* general register A: the compare value */

#define TSTR_STR0 0x01
#define TISRA_IMIEA0 0x10
#define TISRA_IMFA0 0x01
#define TCR_CLEAR_ON_GRA 0x20

static volatile unsigned long ticks;
static void (*volatile tick_function)(void);

int timer0_start(unsigned long period_us, void (*on_tick)(void)) {
  unsigned long states;
  unsigned int prescale_log;
  if (period_us == 0 || period_us > TIMER0_MAX_PERIOD_US) return -1;
  states = zq_multiply(period_us, (unsigned int)(ZQ5826_CLOCK_HZ / 1000000UL));
  /* Clock select 0-3 counts every 1, 2, 4 or 8 states; the counter clears at the count after
   * GRA, so a period is GRA + 1 counts. */
  for (prescale_log = 0; prescale_log < 3 && states > (65536UL << prescale_log); ++prescale_log)
    ;
  states = (states + ((1UL << prescale_log) >> 1)) >> prescale_log;

  timer0_stop();
  ticks = 0;
  tick_function = on_tick;
  TCR0 = (unsigned char)(TCR_CLEAR_ON_GRA | prescale_log);
  TCNT0 = 0;
  GRA0 = (unsigned int)(states - 1);
  /* The flag clears when written as 0 after being read as 1; the other channels' flags, written
   * back as read, keep their values. */
  TISRA &= (unsigned char)~TISRA_IMFA0;
  TISRA |= TISRA_IMIEA0;
  TSTR |= TSTR_STR0;
  return 0;
}

void timer0_stop(void) {
  TSTR &= (unsigned char)~TSTR_STR0;
  TISRA &= (unsigned char)~(TISRA_IMIEA0 | TISRA_IMFA0);
}

unsigned long timer0_ticks(void) { return ticks; }

void ZQ_INTERRUPT imia0_handler(void) {
  void (*function)(void) = tick_function;
  TISRA &= (unsigned char)~TISRA_IMFA0;
  ++ticks;
  if (function) function();
}
