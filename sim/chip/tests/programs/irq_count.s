; IRQ0 on its falling edge, counted in R5L by the handler, until the outside drives P4.3 low; the
; test checks the count.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 VECTORS bad, bad, irq0, bad, bad, bad, bad, bad

 mov.l #ISR,er2
 sub.b r5l,r5l
 mov.b #0x01,r0l
 mov.b r0l,@ISCR                 ; IRQ0 edge
 mov.b r0l,@IER
 andc #0x7f,ccr
1:
 btst #3,@P4DR:8
 bne 1b
 orc #0x80,ccr
 PASS

irq0:
 inc.b r5l
 bclr #0,@er2
 rte

bad:
 mov.b #99,r6l
 mov.b r6l,@0xf0:8
