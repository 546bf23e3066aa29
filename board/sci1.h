/* Serial channel 1 of the ZQ5826 board: asynchronous, 8 data bits, no parity, one stop bit.
 *
 * The functions wait (poll) until the channel can take or give a byte. By default no interrupts are
 * used; sci1_receive_by_interrupt() switches the receiver to interrupts: the program is then linked
 * with sci1_rx.c (board.cmake: MODULES sci1_rx), whose RXI1 and ERI1 handlers move each byte into a
 * ring buffer of 64 bytes as it arrives, and sci1_get takes from that buffer. */
#ifndef ZQ5826_SCI1_H
#define ZQ5826_SCI1_H

#ifdef __cplusplus
extern "C" { /* C names for C++ programs, and the handlers they define */
#endif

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

/* Switches the receiver to interrupts (until the next sci1_init), with an empty buffer; bytes
 * arrive once the program has unmasked interrupts (interrupts.h: zq_enable_interrupts). A byte that
 * arrives while the buffer is full is dropped. */
void sci1_receive_by_interrupt(void);

/* The work of the RXI1 and ERI1 handlers (sci1_rx.c): takes the received byte into the buffer,
 * clears the error flags. */
void sci1_receive_interrupt(void);

/* Whether the transmitter is on (sci1_init has run). */
int sci1_transmitting(void);

/* Sends the zero-terminated text and returns once its last character has left the line. */
void sci1_print(const char* text);

#ifdef __cplusplus
}
#endif

#endif
