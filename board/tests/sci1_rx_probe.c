/* A test program for sci1's interrupt-driven receive. At 9600 bit/s it sends "ready\r\n", then
 * leaves the received bytes in the buffer for a quarter of a second or more (longer than 100 bytes
 * take on the line), and from then on sends back every byte it gets from the buffer. */
#include "interrupts.h"
#include "sci1.h"

int main(void) {
  volatile unsigned long turns;
  if (sci1_init(9600) != 0) return 1;
  sci1_receive_by_interrupt();
  zq_enable_interrupts();
  sci1_print("ready\r\n");
  for (turns = 150000UL; turns != 0; --turns)
    ;
  for (;;) sci1_put(sci1_get());
}
