/* A dimmer: the A/D converter reads a knob on AN0 (P7.0) every 10 ms, and the 16-bit timer's
 * channel 1 in PWM mode drives TIOCA1 (PA.4) with a 1 ms period, high for the share of the period
 * that the knob gives (GRA1 sets the pin, GRB1 clears it and the counter). A button on IRQ0 (the
 * pin P8.0) switches the output off and on: the interrupt comes on the falling edge, and the
 * handler reads the pin on port 8 to see that it is still pressed. Off, the timer gives the pin
 * back to port A, whose latch holds it low. Each change is reported on
 * serial channel 1 ("duty 256/1023", "off", "on"). Meanwhile channel 0 toggles TIOCA0 (PA.2) at
 * every compare match, a 1 kHz square wave, with no interrupt at all. */
#include "arith.h"
#include "interrupts.h"
#include "sci1.h"

#define REG8(address) (*(volatile unsigned char*)(address))
#define REG16(address) (*(volatile unsigned short*)(address))
#define P8DR REG8(0xFFFFD7UL) /* P8.0 is the IRQ0 pin */
#define ISCR REG8(0xFEE014UL) /* IRQ sense: 1 = falling edge */
#define IER REG8(0xFEE015UL)
#define ISR REG8(0xFEE016UL)
#define TSTR REG8(0xFFFF60UL)
#define TMDR REG8(0xFFFF62UL)
#define TCR0 REG8(0xFFFF68UL)
#define TIOR0 REG8(0xFFFF69UL)
#define GRA0 REG16(0xFFFF6CUL)
#define TCR1 REG8(0xFFFF70UL)
#define GRA1 REG16(0xFFFF74UL)
#define GRB1 REG16(0xFFFF76UL)
#define ADDRA REG16(0xFFFFE0UL) /* the result in bits 15-6 */
#define ADCSR REG8(0xFFFFE8UL)

#define PADDR REG8(0xFEE009UL) /* direction (1 = output); write-only */
#define PADR REG8(0xFFFFD9UL)

#define IRQ0 0x01
#define TIOCA1 0x10   /* PA.4 */
#define PERIOD 16000U /* states of the 16 MHz clock: 1 ms */
#define ADF 0x80
#define ADST 0x20
#define RUN01 0xFB /* TSTR: channels 0 and 1 (the reserved bits read 1) */
#define PWM1 0x9A  /* TMDR: PWM on channel 1; 0x98 without (the reserved bits read 1) */
#define NO_PWM 0x98

static volatile unsigned char toggled; /* presses the handler has seen */

void ZQ_INTERRUPT irq0_handler(void) {
  if ((P8DR & IRQ0) == 0) ++toggled; /* still pressed: no bounce */
  ISR &= ~IRQ0;
}

static void print_number(unsigned int value) {
  char digits[5];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) sci1_put((unsigned char)digits[--n]);
}

static unsigned int read_knob(void) {
  ADCSR = ADST; /* single mode, AN0, 266 states */
  while ((ADCSR & ADF) == 0) {
  }
  ADCSR &= ~ADF;
  return ADDRA >> 6;
}

int main(void) {
  unsigned int duty = 0xFFFF;
  unsigned char seen = 0;
  int on = 1;
  if (sci1_init(9600) != 0) return 1;
  GRA0 = PERIOD / 2 - 1; /* TIOCA0: toggled every 500 us */
  TCR0 = 0x20;           /* clear on GRA, phi */
  TIOR0 = 0x03;          /* toggle output at GRA's match */
  PADR = 0;
  PADDR = TIOCA1; /* low while the timer does not drive it */
  GRB1 = PERIOD - 1;
  TCR1 = 0x40; /* clear on GRB, phi */
  TMDR = PWM1;
  TSTR = RUN01;
  ISCR = IRQ0;
  IER = IRQ0;
  zq_enable_interrupts();
  for (;;) {
    const unsigned int knob = read_knob();
    if (seen != toggled) {
      seen = toggled;
      on = !on;
      sci1_print(on ? "on\r\n" : "off\r\n");
    }
    /* High from GRA1's match to GRB1's: PERIOD - 1 - GRA1 states of the period. */
    if (knob != duty) {
      duty = knob;
      GRA1 = (unsigned short)(PERIOD - 1 - zq_divide(zq_multiply(PERIOD - 1, knob), 1023));
      sci1_print("duty ");
      print_number(knob);
      sci1_print("/1023\r\n");
    }
    TMDR = on ? PWM1 : NO_PWM;
    /* About 10 ms until the next reading: channel 0's flag comes every 500 us. */
    for (int i = 0; i < 20; ++i) {
      while ((REG8(0xFFFF64UL) & 0x01) == 0) {
      }
      REG8(0xFFFF64UL) &= ~0x01;
    }
  }
}
