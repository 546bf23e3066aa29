; The checks use CMP, so each carry test sets C first.
; Bit instructions on a register, on @ERd and on @aa:8, with the bit number as an immediate or in a
; register: BSET/BCLR/BNOT/BTST, BLD/BILD/BST/BIST, BAND/BIAND, BOR/BIOR, BXOR/BIXOR.
 .h8300h
 .include "check.inc"
 .equ cell, 0xfff800
 .section .text
 .global _start
_start:
 mov.l #0xfffe00,er7
 ; on a register
 mov.b #0x00,r0l
 bset #7,r0l
 bset #0,r0l
 EXPECT_B r0l,0x81,1
 bclr #7,r0l
 bnot #1,r0l
 EXPECT_B r0l,0x03,2
 mov.b #9,r1h
 bset r1h,r0l
 EXPECT_B r0l,0x03,3
 mov.b #4,r1h
 bset r1h,r0l
 bnot r1h,r0l
 bnot r1h,r0l
 EXPECT_B r0l,0x13,4
 bclr r1h,r0l
 EXPECT_B r0l,0x03,5
 btst #1,r0l
 bne 1f
 mov.b #6,r6l
 mov.b r6l,@0xf0:8
1:
 btst r1h,r0l
 EXPECT_Z 7
 ; carry operations on a register
 mov.b #0x05,r2l
 bld #0,r2l
 EXPECT_CCR 0x01,0x01,8
 bild #0,r2l
 EXPECT_CCR 0x01,0x00,9
 andc #0xfe,ccr
 bor #2,r2l
 EXPECT_CCR 0x01,0x01,10
 orc #0x01,ccr
 band #1,r2l
 EXPECT_CCR 0x01,0x00,11
 orc #0x01,ccr
 biand #1,r2l
 EXPECT_CCR 0x01,0x01,12
 andc #0xfe,ccr
 bior #1,r2l
 EXPECT_CCR 0x01,0x01,13
 orc #0x01,ccr
 bxor #0,r2l
 EXPECT_CCR 0x01,0x00,14
 andc #0xfe,ccr
 bixor #1,r2l
 EXPECT_CCR 0x01,0x01,15
 orc #0x01,ccr
 bst #7,r2l
 bist #0,r2l
 EXPECT_B r2l,0x84,16
 ; on memory through @ERd
 mov.l #cell,er3
 mov.b #0x00,r0l
 mov.b r0l,@er3
 bset #3,@er3
 bnot #0,@er3
 mov.b #6,r1l
 bset r1l,@er3
 mov.b @er3,r0l
 EXPECT_B r0l,0x49,17
 bclr #0,@er3
 bnot r1l,@er3
 mov.b #3,r1l
 bclr r1l,@er3
 mov.b @er3,r0l
 EXPECT_B r0l,0x00,18
 bset #5,@er3
 btst #5,@er3
 bne 1f
 mov.b #19,r6l
 mov.b r6l,@0xf0:8
1:
 btst r1l,@er3
 EXPECT_Z 20
 bld #5,@er3
 bist #1,@er3
 bst #2,@er3
 bild #2,@er3
 bor #5,@er3
 bior #6,@er3
 band #5,@er3
 biand #4,@er3
 bxor #5,@er3
 bixor #3,@er3
 EXPECT_CCR 0x01,0x01,21
 mov.b @er3,r0l
 EXPECT_B r0l,0x24,22
 ; on memory through @aa:8 (0xFFFF00-0xFFFF0F is RAM)
 mov.b #0xff,r0l
 mov.b r0l,@0x04:8
 bclr #7,@0x04:8
 mov.b #0,r1l
 bnot r1l,@0x04:8
 bset #7,@0x04:8
 mov.b #1,r1l
 bclr r1l,@0x04:8
 mov.b @0x04:8,r0l
 EXPECT_B r0l,0xfc,23
 btst #1,@0x04:8
 EXPECT_Z 24
 bld #7,@0x04:8
 bist #6,@0x04:8
 bst #0,@0x04:8
 bior #0,@0x04:8
 bixor #7,@0x04:8
 biand #6,@0x04:8
 band #2,@0x04:8
 bor #1,@0x04:8
 bxor #1,@0x04:8
 bild #1,@0x04:8
 EXPECT_CCR 0x01,0x01,25
 mov.b @0x04:8,r0l
 EXPECT_B r0l,0xbd,26
 bset r1l,@0x04:8
 bnot #1,@0x04:8
 btst r1l,@0x04:8
 EXPECT_Z 27
 PASS
