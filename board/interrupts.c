/* The default handler of every vector (see interrupts.h). */
#include "interrupts.h"

#include "sci1.h"

void zq_unhandled_vector(unsigned int vector) {
  char number[5];
  char* digit = number;
  unsigned char tens = 0;
  /* Vectors are below 64: two digits at most, counted without a division (no libgcc). */
  while (vector >= 10) {
    vector -= 10;
    ++tens;
  }
  if (tens != 0) *digit++ = (char)('0' + tens);
  *digit++ = (char)('0' + vector);
  *digit++ = '\r';
  *digit++ = '\n';
  *digit = '\0';
  if (!sci1_transmitting()) sci1_init(9600);
  sci1_print("unhandled vector ");
  sci1_print(number);
  for (;;) {
  }
}
