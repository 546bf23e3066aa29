/* The firmware the scenario tests run: something for every step to look at.
 *
 * - SCI1 at 38400 bit/s: sends "ready\r\n", then answers each line (ended by CR) in upper case with
 *   "\r\n"; the line "halt" stops in a branch to itself with interrupts masked, "sleep" in a SLEEP
 *   that nothing can end, "bad" runs an instruction the CPU does not have, "panic" answers "PANIC".
 * - SCI0 at 19200 bit/s: sends "zero\r\n", then echoes each byte in upper case.
 * - P4.0 changes level every 50 ms (a period of 100 ms) from the 10 ms tick of the 16-bit timer.
 * - A falling edge on IRQ0 toggles P4.1 and counts presses in the byte at 0xFFFD02.
 * - The bytes 0x01 0x02 at 0xFFFD00 before "zero" and "ready" go out; they start as 0xAA 0xAA.
 * SCI0's text goes first, so that nothing SCI1 receives after "ready" waits behind it. */
#include "interrupts.h"
#include "sci1.h"
#include "timer.h"

#define REG8(address) (*(volatile unsigned char*)(address))
#define P4DDR REG8(0xFEE003UL)
#define P4DR REG8(0xFFFFD3UL)
#define ISCR REG8(0xFEE014UL)
#define IER REG8(0xFEE015UL)
#define ISR REG8(0xFEE016UL)
#define SMR0 REG8(0xFFFFB0UL)
#define BRR0 REG8(0xFFFFB1UL)
#define SCR0 REG8(0xFFFFB2UL)
#define TDR0 REG8(0xFFFFB3UL)
#define SSR0 REG8(0xFFFFB4UL)
#define RDR0 REG8(0xFFFFB5UL)
#define SSR1 REG8(0xFFFFBCUL)
#define RDR1 REG8(0xFFFFBDUL)
#define MARKER ((volatile unsigned char*)0xFFFD00UL)

#define TDRE 0x80
#define RDRF 0x40
#define ERRORS 0x38

static void sci0_put(unsigned char byte) {
  while (!(SSR0 & TDRE))
    ;
  TDR0 = byte;
  SSR0 &= (unsigned char)~TDRE;
}

static void sci0_print(const char* text) {
  while (*text != '\0') sci0_put((unsigned char)*text++);
}

static unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? (unsigned char)(c - 32) : c; }

static int same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

void ZQ_INTERRUPT irq0_handler(void) {
  if (ISR & 0x01) ISR &= (unsigned char)~0x01;
  P4DR ^= 0x02;
  ++MARKER[2];
}

int main(void) {
  char line[16];
  unsigned char length = 0;
  unsigned long next_edge = 5;
  volatile unsigned int wait;

  MARKER[0] = 0xAA;
  MARKER[1] = 0xAA;
  MARKER[2] = 0;
  P4DR = 0;
  P4DDR = 0x03;
  SCR0 = 0;
  SMR0 = 0;
  BRR0 = 25; /* 19200 bit/s */
  for (wait = 0; wait < 200; ++wait)
    ;
  SCR0 = 0x30;
  if (sci1_init(38400) != 0) return 1;
  ISCR = 0x01; /* IRQ0 on its falling edge */
  IER = 0x01;
  if (timer0_start(10000UL, 0) != 0) return 1;
  zq_enable_interrupts();
  MARKER[0] = 0x01;
  MARKER[1] = 0x02;
  sci0_print("zero\r\n");
  sci1_print("ready\r\n");
  for (;;) {
    if ((long)(timer0_ticks() - next_edge) >= 0) {
      P4DR ^= 0x01;
      next_edge += 5;
    }
    if (SSR0 & ERRORS) SSR0 &= (unsigned char)~ERRORS;
    if (SSR0 & RDRF) {
      const unsigned char c = RDR0;
      SSR0 &= (unsigned char)~RDRF;
      sci0_put(upper(c));
    }
    if (SSR1 & ERRORS) SSR1 &= (unsigned char)~ERRORS;
    if (SSR1 & RDRF) {
      const unsigned char c = RDR1;
      SSR1 &= (unsigned char)~RDRF;
      if (c != '\r') {
        if (length < sizeof line - 1) line[length++] = (char)c;
        continue;
      }
      line[length] = '\0';
      length = 0;
      if (same(line, "halt")) {
        zq_disable_interrupts();
        for (;;) {
        }
      }
      if (same(line, "sleep")) {
        zq_disable_interrupts();
        zq_sleep();
      }
      if (same(line, "bad")) __asm__ __volatile__(".word 0x7B00");
      for (unsigned char i = 0; line[i] != '\0'; ++i) sci1_put(upper((unsigned char)line[i]));
      sci1_print("\r\n");
    }
  }
}
