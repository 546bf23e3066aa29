; Branches: all sixteen conditions of Bcc d:8 and d:16, taken and not taken; BSR, JSR and JMP in
; every mode with RTS; LDC/STC/ANDC/ORC/XORC in every mode.
 .h8300h
 .include "check.inc"
 .equ cell, 0xfff800

; Bcc with CCR = FLAGS must branch (d:8 and d:16).
 .macro TAKEN cc, flags, n
 ldc #\flags,ccr
 \cc 1f:8
 mov.b #\n,r6l
 mov.b r6l,@0xf0:8
1:
 ldc #\flags,ccr
 \cc 1f:16
 mov.b #\n,r6l
 mov.b r6l,@0xf0:8
1:
 .endm

; Bcc with CCR = FLAGS must fall through (d:8 and d:16).
 .macro NOT_TAKEN cc, flags, n
 ldc #\flags,ccr
 \cc 2f:8
 ldc #\flags,ccr
 \cc 2f:16
 bra 1f
2:
 mov.b #\n,r6l
 mov.b r6l,@0xf0:8
1:
 .endm

 .section .vect
 .long _start
 .org 0x40
 .long target_a
 .long sub_b

 .section .text
 .global _start
_start:
 mov.l #0xfffe00,er7
 ; C=0x01 V=0x02 Z=0x04 N=0x08
 TAKEN bra, 0x00, 1
 NOT_TAKEN brn, 0x0f, 2
 TAKEN bhi, 0x0a, 3
 NOT_TAKEN bhi, 0x01, 4
 NOT_TAKEN bhi, 0x04, 5
 TAKEN bls, 0x01, 6
 TAKEN bls, 0x04, 7
 NOT_TAKEN bls, 0x0a, 8
 TAKEN bcc, 0x0e, 9
 NOT_TAKEN bcc, 0x01, 10
 TAKEN bcs, 0x01, 11
 NOT_TAKEN bcs, 0x0e, 12
 TAKEN bne, 0x0b, 13
 NOT_TAKEN bne, 0x04, 14
 TAKEN beq, 0x04, 15
 NOT_TAKEN beq, 0x0b, 16
 TAKEN bvc, 0x0d, 17
 NOT_TAKEN bvc, 0x02, 18
 TAKEN bvs, 0x02, 19
 NOT_TAKEN bvs, 0x0d, 20
 TAKEN bpl, 0x07, 21
 NOT_TAKEN bpl, 0x08, 22
 TAKEN bmi, 0x08, 23
 NOT_TAKEN bmi, 0x07, 24
 TAKEN bge, 0x0a, 25
 TAKEN bge, 0x00, 26
 NOT_TAKEN bge, 0x08, 27
 NOT_TAKEN bge, 0x02, 28
 TAKEN blt, 0x08, 29
 TAKEN blt, 0x02, 30
 NOT_TAKEN blt, 0x0a, 31
 TAKEN bgt, 0x0a, 32
 NOT_TAKEN bgt, 0x0e, 33
 NOT_TAKEN bgt, 0x02, 34
 TAKEN ble, 0x04, 35
 TAKEN ble, 0x08, 36
 NOT_TAKEN ble, 0x00, 37
 ; calls and jumps: sub_a makes R0L = R0L*2+1, sub_b R0L*2, so the value records the calls
 bra 1f
sub_a:
 shll.b r0l
 or.b #0x01,r0l
 rts
peek_return:
 mov.l @er7,er2
 rts
1:
 mov.b #0,r0l
 bsr sub_a:8
 bsr sub_b:16
 mov.l #sub_a,er1
 jsr @er1
 jsr @sub_b:24
 jsr @@0x44:8
 EXPECT_B r0l,0x14,38
 EXPECT_L er7,0xfffe00,39
 ; BSR pushes the address of the next instruction as a longword
 bsr peek_return
after_peek:
 EXPECT_L er2,after_peek,40
 mov.l #target_b,er1
 jmp @er1
 mov.b #41,r6l
 mov.b r6l,@0xf0:8
target_b:
 jmp @target_c:24
 mov.b #42,r6l
 mov.b r6l,@0xf0:8
target_c:
 jmp @@0x40:8
 mov.b #43,r6l
 mov.b r6l,@0xf0:8
target_a:
 ; LDC/STC/ANDC/ORC/XORC
 ldc #0x00,ccr
 orc #0x81,ccr
 stc ccr,r1l
 EXPECT_B r1l,0x81,44
 ldc #0x81,ccr
 xorc #0x83,ccr
 stc ccr,r1l
 EXPECT_B r1l,0x02,45
 mov.b #0xff,r1h
 ldc r1h,ccr
 andc #0x0f,ccr
 stc ccr,r1l
 EXPECT_B r1l,0x0f,46
 mov.l #cell,er3
 ldc #0x85,ccr
 stc ccr,@er3
 ldc #0,ccr
 ldc @er3,ccr
 stc ccr,r1l
 EXPECT_B r1l,0x85,47
 mov.b @er3,r1l
 EXPECT_B r1l,0x85,48
 ldc #0x41,ccr
 stc ccr,@(2:16,er3)
 stc ccr,@(4:24,er3)
 stc ccr,@cell+6:16
 stc ccr,@cell+8:24
 stc ccr,@-er3
 EXPECT_L er3,cell-2,49
 ldc #0,ccr
 ldc @er3+,ccr
 EXPECT_L er3,cell,50
 ldc @(2:16,er3),ccr
 ldc @(4:24,er3),ccr
 ldc @cell+6:16,ccr
 ldc @cell+8:24,ccr
 stc ccr,r1l
 EXPECT_B r1l,0x41,51
 mov.l @cell+4:24,er1
 EXPECT_L er1,0x41004100,52
 PASS

sub_b:
 shll.b r0l
 rts
