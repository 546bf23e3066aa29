/* A serial echo whose receiver works by interrupt: sets serial channel 1 to 9600 bit/s, 8N1, says
 * that it is ready, then sends back every byte it receives, unchanged. The RXI1 handler (sci1_rx.c)
 * puts each byte into a buffer as it arrives, so none is lost while the main loop is sending. */
#include "interrupts.h"
#include "sci1.h"

int main(void) {
  if (sci1_init(9600) != 0) return 1;
  sci1_receive_by_interrupt();
  zq_enable_interrupts();
  sci1_print("Echo ready\r\n");
  for (;;) sci1_put(sci1_get());
}
