/* A test program for the vector table: TRAPA #1 has a handler here, TRAPA #3 is left to the
 * default. Over serial channel 1 at 9600 bit/s it sends "trap " and the number of times its
 * handler ran after two TRAPA #1 (with a value live in a register across them), then takes
 * TRAPA #3, whose default handler reports "unhandled vector 11" and halts. */
#include "interrupts.h"
#include "sci1.h"

static volatile unsigned char handled;

void ZQ_INTERRUPT trapa1_handler(void) { handled = (unsigned char)(handled + 1); }

int main(void) {
  register unsigned char kept = 'A';
  if (sci1_init(9600) != 0) return 1;
  __asm__ __volatile__("trapa #1" : "+r"(kept));
  __asm__ __volatile__("trapa #1" : "+r"(kept));
  sci1_print("trap ");
  sci1_put((unsigned char)('0' + handled));
  sci1_put(kept);
  sci1_print("\r\n");
  __asm__ __volatile__("trapa #3");
  sci1_print("returned\r\n");
  return 0;
}
