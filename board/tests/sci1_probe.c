/* A test program for the board support. It reports over serial channel 1 at 9600 bit/s:
 *
 * - at start-up, the text "probe\r\n" kept in .data, then one byte that ORs together every byte of
 *   a .bss array (0 when start-up cleared .bss);
 * - then, for every 4 bytes it receives (a bit rate, most significant byte first), the result of
 *   sci1_init() at that rate (0x00 or 0xFF for -1) and the SMR1 and BRR1 values it left, each as one
 *   byte, after going back to 9600 bit/s. */
#include "sci1.h"

#define SMR1 (*(volatile unsigned char*)0xFFFFB8UL)
#define BRR1 (*(volatile unsigned char*)0xFFFFB9UL)
#define HOST_RATE 9600

static char banner[] = "probe\r\n";
static unsigned char cleared[16];

int main(void) {
  unsigned char any = 0;
  unsigned int i;

  if (sci1_init(HOST_RATE) != 0) return 1;
  sci1_print(banner);
  for (i = 0; i < sizeof cleared; ++i) any |= cleared[i];
  sci1_put(any);

  for (;;) {
    unsigned long rate = 0;
    int result;
    unsigned char smr;
    unsigned char brr;
    for (i = 0; i < 4; ++i) rate = (rate << 8) | sci1_get();
    result = sci1_init(rate);
    smr = SMR1;
    brr = BRR1;
    sci1_init(HOST_RATE);
    sci1_put(result == 0 ? 0x00 : 0xFF);
    sci1_put(smr);
    sci1_put(brr);
  }
}
