/* A periodic tick from channel 0 of the 16-bit timer: compare match A clears the counter, and its
 * interrupt (IMIA0) counts the ticks and calls the program's function. Link with timer.c
 * (board.cmake: MODULES timer), which defines imia0_handler. */
#ifndef ZQ5826_TIMER_H
#define ZQ5826_TIMER_H

#ifdef __cplusplus
extern "C" { /* C names for C++ programs, and the handlers they define */
#endif

#include "sci1.h" /* ZQ5826_CLOCK_HZ */

/* The longest period: 65536 counts of the slowest internal clock, a 8th of the system clock. */
#define TIMER0_MAX_PERIOD_US (65536UL * 8 / (ZQ5826_CLOCK_HZ / 1000000UL))

/* Starts channel 0 from 0 with a tick every `period_us` microseconds (1 to TIMER0_MAX_PERIOD_US;
 * the counter clock is the fastest that fits, so the period is exact to a state count at 16 MHz
 * and rounded to the nearest count of the chosen clock otherwise), resets the tick count and
 * enables the interrupt. `on_tick` (may be 0) runs in the interrupt at every tick, after the count
 * has gone up. The ticks arrive once the program unmasks interrupts (interrupts.h). Returns 0, or
 * -1 with the timer left alone for a period out of range. */
int timer0_start(unsigned long period_us, void (*on_tick)(void));

/* Stops channel 0 and its interrupt; the tick count stays. */
void timer0_stop(void);

/* Ticks since timer0_start. */
unsigned long timer0_ticks(void);

#ifdef __cplusplus
}
#endif

#endif
