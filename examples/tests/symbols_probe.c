/* For the simulator's naming of addresses: sends a line, writes to an address where nothing is
 * mapped, then takes TRAPA #2, a vector it leaves to the board support, which reports it and halts. */
#include "sci1.h"

int main(void) {
  if (sci1_init(9600) != 0) return 1;
  sci1_print("probe\r\n");
  *(volatile unsigned char*)0x400000UL = 1;
  __asm__ __volatile__("trapa #2");
  return 0;
}
