/* The interrupt handlers of serial channel 1's interrupt-driven receive (sci1.h). A received byte
 * and a receive error are handled alike, as the polled receive does: the error flags are cleared and
 * a waiting byte goes into the buffer. */
#include "interrupts.h"
#include "sci1.h"

void ZQ_INTERRUPT rxi1_handler(void) { sci1_receive_interrupt(); }

void ZQ_INTERRUPT eri1_handler(void) { sci1_receive_interrupt(); }
