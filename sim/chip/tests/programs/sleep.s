; SLEEP with IER from R5L and CCR from R4L (the test sets both before it runs the program): woken
; by IRQ0 (falling edge) the handler takes the time first, then the frame; the program checks that
; the frame's PC is the instruction after SLEEP and reports pass.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 VECTORS nmi, bad, irq0, bad, bad, bad, bad, bad

 mov.b #0x01,r0l
 mov.b r0l,@ISCR
 mov.b r5l,@IER
 ldc r4l,ccr
 sleep
after_sleep:
 mov.l #after_sleep,er0
 and.l #0x00ffffff,er3
 cmp.l er0,er3
 EXPECT_Z 1
 PASS

irq0:
nmi:
 mov.l @STAMP:16,er2
 mov.l @er7,er3
 mov.l #ISR,er0
 bclr #0,@er0
 rte

bad:
 mov.b #99,r6l
 mov.b r6l,@0xf0:8
