/* Serial channel 1 of the ZQ5826 board, polled. */
#include "sci1.h"

#define REG8(address) (*(volatile unsigned char*)(address))
#define SMR1 REG8(0xFFFFB8UL) /* mode: async 8N1, clock select in bits 1-0 */
#define BRR1 REG8(0xFFFFB9UL) /* bit rate */
#define SCR1 REG8(0xFFFFBAUL) /* control: transmitter and receiver enables */
#define TDR1 REG8(0xFFFFBBUL) /* transmit data */
#define SSR1 REG8(0xFFFFBCUL) /* status */
#define RDR1 REG8(0xFFFFBDUL) /* receive data */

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

/* The C library's 32-bit division and multiplication come from libgcc, which the Debian cross
 * compiler ships for the plain H8/300 only; the two helpers below use shifts and adds instead. */
static unsigned long divide(unsigned long dividend, unsigned long divisor) {
  unsigned long quotient = 0;
  unsigned long bit = 1;
  while (divisor < dividend && !(divisor & 0x80000000UL)) {
    divisor <<= 1;
    bit <<= 1;
  }
  while (bit != 0) {
    if (dividend >= divisor) {
      dividend -= divisor;
      quotient |= bit;
    }
    divisor >>= 1;
    bit >>= 1;
  }
  return quotient;
}

static unsigned long multiply(unsigned long a, unsigned int b) {
  unsigned long product = 0;
  while (b != 0) {
    if (b & 1) product += a;
    a <<= 1;
    b >>= 1;
  }
  return product;
}

int sci1_init(unsigned long bit_rate) {
  unsigned int clock_select;
  unsigned long count = 0;
  volatile unsigned long turns;

  if (bit_rate == 0 || bit_rate > ZQ5826_CLOCK_HZ / 32) return -1;
  /* One bit lasts 32 * 4^n * (BRR + 1) clock states, n being the clock select; the smallest n
   * whose BRR fits in a byte gives the finest setting. */
  for (clock_select = 0; clock_select < 4; ++clock_select) {
    unsigned long states_per_rate = bit_rate << (5 + 2 * clock_select);
    count = divide(ZQ5826_CLOCK_HZ + (states_per_rate >> 1), states_per_rate);
    if (count >= 1 && count <= 256) break;
  }
  if (clock_select == 4) return -1;
  {
    /* The rate the setting gives differs from the one asked for by about a 32nd at most. */
    unsigned long made = multiply(bit_rate << (5 + 2 * clock_select), (unsigned int)count);
    unsigned long off = made > ZQ5826_CLOCK_HZ ? made - ZQ5826_CLOCK_HZ : ZQ5826_CLOCK_HZ - made;
    if (off > ZQ5826_CLOCK_HZ / 32) return -1;
  }

  /* The channel is off while its format and rate change. */
  SCR1 = 0;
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

unsigned char sci1_get(void) {
  for (;;) {
    unsigned char status = SSR1;
    /* The receiver takes no further byte while an error flag is set. After an overrun the
     * byte that was waiting is still good and is returned below; the lost one is gone. */
    if (status & SSR_RX_ERRORS) clear_status(SSR_RX_ERRORS);
    if (status & SSR_RDRF) {
      unsigned char byte = RDR1;
      clear_status(SSR_RDRF);
      return byte;
    }
  }
}

void sci1_print(const char* text) {
  while (*text != '\0') sci1_put((unsigned char)*text++);
  while (!(SSR1 & SSR_TEND))
    ;
}
