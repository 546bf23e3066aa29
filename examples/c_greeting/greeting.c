/* The greeting in C: sets serial channel 1 to 9600 bit/s, 8N1, sends one line and stays idle.
 * Built with the start-up code and the serial library in board/. */
#include "sci1.h"

/* In .data: its initial value is copied from flash to RAM at start-up. */
static char greeting[] = "Hello in C from ZQ5826!\r\n";
/* In .bss: cleared at start-up. */
static unsigned int lines_sent;

int main(void) {
  if (sci1_init(9600) != 0) return 1;
  sci1_print(greeting);
  ++lines_sent;
  /* A second line that shows the start-up work: .bss was cleared, so the count is one. */
  sci1_print(lines_sent == 1 ? "RAM set up\r\n" : "RAM not set up\r\n");
  return 0;
}
