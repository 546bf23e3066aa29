/* Interrupts on the ZQ5826 board.
 *
 * crt0.s's vector table calls, for each vector, a function named after its source:
 *
 *   nmi_handler              7       wovi_handler      20   cmia0_handler, cmib0_handler  36-37
 *   trapa0_handler ... 3     8-11    cmi_handler       21   cmi1_handler (CMIA1/CMIB1)    38
 *   irq0_handler ... irq5    12-17   adi_handler       23   tovi01_handler (TOVI0/TOVI1)  39
 *   imia0_handler, imib0_handler, ovi0_handler  24-26      cmia2_handler, cmib2_handler  40-41
 *   imia1_handler, imib1_handler, ovi1_handler  28-30      cmi3_handler (CMIA3/CMIB3)    42
 *   imia2_handler, imib2_handler, ovi2_handler  32-34      tovi23_handler (TOVI2/TOVI3)  43
 *   dend0a_handler, dend0b_handler, dend1a_handler, dend1b_handler                       44-47
 *   eri0_handler, rxi0_handler, txi0_handler, tei0_handler (serial channel 0)            52-55
 *   eri1_handler, rxi1_handler, txi1_handler, tei1_handler (serial channel 1)            56-59
 *   eri2_handler, rxi2_handler, txi2_handler, tei2_handler (serial channel 2)            60-63
 *
 * A program fills a vector by defining the function as an interrupt function:
 *
 *   void ZQ_INTERRUPT imia0_handler(void) { ... }
 *
 * (it saves the registers it uses and returns with RTE). A vector whose function the program does
 * not define reports "unhandled vector N" on serial channel 1 and halts. The handlers of the timer
 * helper (timer.h) and of sci1's interrupt-driven receive (sci1.h) are such definitions: a program
 * that links them does not define those two vectors itself.
 *
 * After the reset, CCR.I masks every interrupt but NMI; zq_enable_interrupts() unmasks them once the
 * program has set up its handlers. */
#ifndef ZQ5826_INTERRUPTS_H
#define ZQ5826_INTERRUPTS_H

#ifdef __cplusplus
extern "C" { /* C names for C++ programs, and the handlers they define */
#endif

#define ZQ_INTERRUPT __attribute__((interrupt_handler))

#define zq_enable_interrupts() __asm__ __volatile__("andc #0x7f,ccr")
#define zq_disable_interrupts() __asm__ __volatile__("orc #0x80,ccr")
/* Waits in SLEEP (low power) until an interrupt is accepted; returns after its handler. */
#define zq_sleep() __asm__ __volatile__("sleep")

/* The default of every vector: sends "unhandled vector N\r\n" on serial channel 1 (at 9600 bit/s
 * when the program has not switched the transmitter on) and halts in a branch to itself. */
void zq_unhandled_vector(unsigned int vector);

#ifdef __cplusplus
}
#endif

#endif
