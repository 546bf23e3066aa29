/* A serial echo: sets serial channel 1 to 9600 bit/s, 8N1, says that it is ready, then sends back
 * every byte it receives, unchanged. */
#include "sci1.h"

int main(void) {
  if (sci1_init(9600) != 0) return 1;
  sci1_print("Echo ready\r\n");
  for (;;) sci1_put(sci1_get());
}
