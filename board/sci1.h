/* Serial channel 1 of the ZQ5826 board: asynchronous, 8 data bits, no parity, one stop bit.
 *
 * The functions wait (poll) until the channel can take or give a byte; no interrupts are used. */
#ifndef ZQ5826_SCI1_H
#define ZQ5826_SCI1_H

/* The board's system clock. Build with -DZQ5826_CLOCK_HZ=... for a board with another crystal. */
#ifndef ZQ5826_CLOCK_HZ
#define ZQ5826_CLOCK_HZ 16000000UL
#endif

/* Sets the channel to `bit_rate` bit/s, 8N1, with the transmitter and the receiver on. Returns 0, or
 * -1, leaving the channel as it was, when the clock cannot make that rate to within a 32nd
 * (about 3 percent). */
int sci1_init(unsigned long bit_rate);

/* Sends one byte: waits until the transmitter can take it. */
void sci1_put(unsigned char byte);

/* Receives one byte: waits until one arrives. A byte that arrived with a framing or parity error,
 * or was lost to an overrun, is dropped and the wait goes on. */
unsigned char sci1_get(void);

/* Sends the zero-terminated text and returns once its last character has left the line. */
void sci1_print(const char* text);

#endif
