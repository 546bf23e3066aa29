// Sends a line built with 32-bit division (libgcc's helpers, which the H8/300H toolchain has).
#include "sci1.h"

namespace {
volatile unsigned long dividend = 1234567UL;
}

int main() {
  if (sci1_init(9600) != 0) return 1;
  char digits[12];
  int n = 0;
  for (unsigned long v = dividend / 7; v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  sci1_print("user project ");
  while (n > 0) sci1_put(static_cast<unsigned char>(digits[--n]));
  sci1_print("\r\n");
  return 0;
}
