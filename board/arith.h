/* 32-bit division and multiplication for the board support. The C library's come from libgcc, which
 * the Debian cross compiler ships for the plain H8/300 only; these use shifts and adds instead. */
#ifndef ZQ5826_ARITH_H
#define ZQ5826_ARITH_H

static inline unsigned long zq_divide(unsigned long dividend, unsigned long divisor) {
  unsigned long quotient = 0;
  unsigned long bit = 1;
  while (divisor < dividend && !(divisor & 0x80000000UL)) {
    divisor <<= 1;
    bit <<= 1;
  }
  while (bit != 0) {
    if (dividend >= divisor) {
      dividend -= divisor;
      quotient |= bit;
    }
    divisor >>= 1;
    bit >>= 1;
  }
  return quotient;
}

static inline unsigned long zq_multiply(unsigned long a, unsigned int b) {
  unsigned long product = 0;
  while (b != 0) {
    if (b & 1) product += a;
    a <<= 1;
    b >>= 1;
  }
  return product;
}

#endif
