/* Serial channel 1 of the ZQ5826 board: polled, or receiving into a ring buffer by interrupt. */
#include "sci1.h"

#include "arith.h"

#define REG8(address) (*(volatile unsigned char*)(address))
#define SMR1 REG8(0xFFFFB8UL) /* mode: async 8N1, clock select in bits 1-0 */
#define BRR1 REG8(0xFFFFB9UL) /* bit rate */
#define SCR1 REG8(0xFFFFBAUL) /* control: transmitter and receiver enables */
#define TDR1 REG8(0xFFFFBBUL) /* transmit data */
#define SSR1 REG8(0xFFFFBCUL) /* status */
#define RDR1 REG8(0xFFFFBDUL) /* receive data */

#define SCR_RIE 0x40
#define SCR_TE 0x20
#define SCR_RE 0x10
#define SSR_TDRE 0x80
#define SSR_RDRF 0x40
#define SSR_ORER 0x20
#define SSR_FER 0x10
#define SSR_PER 0x08
#define SSR_TEND 0x04
#define SSR_RX_ERRORS (SSR_ORER | SSR_FER | SSR_PER)

/* The status flags clear when written as 0 after being read as 1; flags written as 1 keep their
 * value, so a read-modify-write that clears one flag leaves the others alone. */
static void clear_status(unsigned char flags) { SSR1 &= (unsigned char)~flags; }

/* The receive ring of the interrupt-driven mode: the handler writes at rx_head, sci1_get reads at
 * rx_tail, each index written by one side only; rx_head == rx_tail when it is empty. */
#define RX_RING_SIZE 64 /* a power of 2 */
static volatile unsigned char rx_ring[RX_RING_SIZE];
static volatile unsigned char rx_head;
static volatile unsigned char rx_tail;
static volatile unsigned char rx_by_interrupt;

int sci1_init(unsigned long bit_rate) {
  unsigned int clock_select;
  unsigned long count = 0;
  volatile unsigned long turns;

  if (bit_rate == 0 || bit_rate > ZQ5826_CLOCK_HZ / 32) return -1;
  /* One bit lasts 32 * 4^n * (BRR + 1) clock states, n being the clock select; the smallest n
   * whose BRR fits in a byte gives the finest setting. */
  for (clock_select = 0; clock_select < 4; ++clock_select) {
    unsigned long states_per_rate = bit_rate << (5 + 2 * clock_select);
    count = zq_divide(ZQ5826_CLOCK_HZ + (states_per_rate >> 1), states_per_rate);
    if (count >= 1 && count <= 256) break;
  }
  if (clock_select == 4) return -1;
  {
    /* The rate the setting gives differs from the one asked for by about a 32nd at most. */
    unsigned long made = zq_multiply(bit_rate << (5 + 2 * clock_select), (unsigned int)count);
    unsigned long off = made > ZQ5826_CLOCK_HZ ? made - ZQ5826_CLOCK_HZ : ZQ5826_CLOCK_HZ - made;
    if (off > ZQ5826_CLOCK_HZ / 32) return -1;
  }

  /* The channel is off while its format and rate change; it receives by polling again. */
  SCR1 = 0;
  rx_by_interrupt = 0;
  SMR1 = (unsigned char)clock_select;
  BRR1 = (unsigned char)(count - 1);
  /* It needs one bit time at the new rate before it is switched on. A turn of this loop takes
   * more than 4 states, so count * 4^n * 8 turns last longer than one bit. */
  for (turns = count << (3 + 2 * clock_select); turns != 0; --turns)
    ;
  clear_status(SSR_RX_ERRORS);
  SCR1 = SCR_TE | SCR_RE;
  return 0;
}

void sci1_put(unsigned char byte) {
  while (!(SSR1 & SSR_TDRE))
    ;
  TDR1 = byte;
  clear_status(SSR_TDRE);
}

/* Takes the byte the receiver holds, if any: returns 1 and the byte, or 0. The receiver takes no
 * further byte while an error flag is set, so the flags are cleared; after an overrun the byte that
 * was waiting is still good and is taken, the lost one is gone. */
static int take_received(unsigned char* byte) {
  unsigned char status = SSR1;
  if (status & SSR_RX_ERRORS) clear_status(SSR_RX_ERRORS);
  if (!(status & SSR_RDRF)) return 0;
  *byte = RDR1;
  clear_status(SSR_RDRF);
  return 1;
}

void sci1_receive_by_interrupt(void) {
  rx_head = 0;
  rx_tail = 0;
  rx_by_interrupt = 1;
  SCR1 |= SCR_RIE;
}

void sci1_receive_interrupt(void) {
  unsigned char byte;
  unsigned char next;
  if (!take_received(&byte)) return;
  next = (unsigned char)((rx_head + 1) & (RX_RING_SIZE - 1));
  if (next == rx_tail) return; /* full: the newest byte is dropped */
  rx_ring[rx_head] = byte;
  rx_head = next;
}

unsigned char sci1_get(void) {
  unsigned char byte;
  if (rx_by_interrupt) {
    while (rx_head == rx_tail)
      ;
    byte = rx_ring[rx_tail];
    rx_tail = (unsigned char)((rx_tail + 1) & (RX_RING_SIZE - 1));
    return byte;
  }
  while (!take_received(&byte))
    ;
  return byte;
}

int sci1_transmitting(void) { return (SCR1 & SCR_TE) != 0; }

void sci1_print(const char* text) {
  while (*text != '\0') sci1_put((unsigned char)*text++);
  while (!(SSR1 & SSR_TEND))
    ;
}
