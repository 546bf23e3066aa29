; TRAPA through each of its four vectors and RTE: the exception frame (CCR in the top byte, the
; return address below), CCR.I set in the handler, CCR and PC restored by RTE.
 .h8300h
 .include "check.inc"

 .section .vect
 .long _start
 .org 0x20
 .long trap0
 .long trap1
 .long trap2
 .long trap3

 .section .text
 .global _start
_start:
 mov.l #0xfffe00,er7
 ldc #0x05,ccr
 trapa #2
after_trap:
 EXPECT_CCR 0xff,0x05,1
 EXPECT_B r0l,2,2
 EXPECT_L er1,0x05000000+after_trap,3
 EXPECT_B r2l,0x85,4
 EXPECT_L er7,0xfffe00,5
 EXPECT_L er3,0xfffdfc,6
 ldc #0x0a,ccr
 trapa #0
 EXPECT_CCR 0xff,0x0a,7
 EXPECT_B r0l,0x10,8
 trapa #1
 EXPECT_B r0l,0x11,9
 trapa #3
 EXPECT_B r0l,0x13,10
 PASS

trap0:
 mov.b #0x10,r0l
 rte
trap1:
 mov.b #0x11,r0l
 rte
trap2:
 stc ccr,r2l
 mov.l @er7,er1
 mov.l er7,er3
 mov.b #2,r0l
 rte
trap3:
 mov.b #0x13,r0l
 rte
