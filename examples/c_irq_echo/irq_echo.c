/* A serial echo whose receiver works by interrupt: sets serial channel 1 to 9600 bit/s, 8N1, says
 * that it is ready, then sends back every byte it receives, unchanged. The RXI1 handler (sci1_rx.c)
 * puts each byte into a buffer as it arrives, so none is lost while the main loop is sending.
 *
 * A button on IRQ0 (pressed: low) toggles the LED on port 4 pin 0 (P40) at each press: IRQ0 takes
 * the falling edge, and its handler runs whatever the main loop is doing. */
#include "interrupts.h"
#include "sci1.h"

#define REG8(address) (*(volatile unsigned char*)(address))
#define P4DDR REG8(0xFEE003UL) /* direction (1 = output); write-only */
#define P4DR REG8(0xFFFFD3UL)  /* data; reads the latch on output pins */
#define ISCR REG8(0xFEE014UL)  /* IRQ sense: 1 = falling edge */
#define IER REG8(0xFEE015UL)   /* IRQ enable */
#define ISR REG8(0xFEE016UL)   /* IRQ flags: cleared by writing 0 after reading 1 */

#define LED 0x01
#define IRQ0 0x01

void ZQ_INTERRUPT irq0_handler(void) {
  if (ISR & IRQ0) ISR &= (unsigned char)~IRQ0;
  P4DR ^= LED;
}

int main(void) {
  P4DR = 0;
  P4DDR = LED;
  ISCR = IRQ0;
  IER = IRQ0;
  if (sci1_init(9600) != 0) return 1;
  sci1_receive_by_interrupt();
  zq_enable_interrupts();
  sci1_print("Echo ready\r\n");
  for (;;) sci1_put(sci1_get());
}
