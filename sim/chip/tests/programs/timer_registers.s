; The timers' registers: reset values, TSTR starting and stopping a 16-bit channel, module stop
; holding the counters, the flags cleared only by writing 0 after reading 1, the interrupt enable
; bits of the 16-bit and 8-bit timers, and the cascaded 8-bit pair as one 16-bit counter.
; Two back-to-back reads of a 16-bit TCNT (mov.w @aa:16 from RAM: 2 fetches of 2 states and a word
; access of 6 states to the 8-bit module) are 10 states apart: 10 counts at phi.
 .h8300h
 .include "check.inc"
 .include "board.inc"
TSTR = 0xffff60
TISRA = 0xffff64
TISRC = 0xffff66
TCR0 = 0xffff68
TCNT0 = 0xffff6a
GRA0 = 0xffff6c
MSTCRL = 0xfee01d
T8TCR0 = 0xffff80
T8TCR1 = 0xffff81
T8TCSR0 = 0xffff82
T8TCSR1 = 0xffff83
T8TCORA0 = 0xffff84
T8TCNT0 = 0xffff88
T8TCSR2 = 0xffff92

; Reads TCNT0 twice back to back and checks how far it counted (check N).
 .macro TCNT_STEP expected, n
 mov.w @TCNT0:16,r1
 mov.w @TCNT0:16,r2
 sub.w r1,r2
 EXPECT_W r2,\expected,\n
 .endm

; Writes the byte VALUE to ADDRESS (uses r0l).
 .macro PUT_B value, address
 mov.b #\value,r0l
 mov.b r0l,@\address
 .endm

 .section .vect
 .long _start
 .org 24*4
 .long imia0
 .org 36*4
 .long cmia0
 .section .text
 .global _start
_start:
 mov.l #0xffff00,er7

 ; Reset values.
 mov.b @TSTR:16,r0l
 EXPECT_B r0l,0xf8,1
 mov.b @TISRA:16,r0l
 EXPECT_B r0l,0x88,2
 mov.b @TCR0:16,r0l
 EXPECT_B r0l,0x80,3
 mov.w @GRA0:16,r0
 EXPECT_W r0,0xffff,4
 mov.b @T8TCR0:16,r0l
 EXPECT_B r0l,0x00,5
 mov.b @T8TCORA0:16,r0l
 EXPECT_B r0l,0xff,6
 mov.b @T8TCSR2:16,r0l
 EXPECT_B r0l,0x10,7

 ; TSTR: channel 0 counts at phi only while its bit is set.
 TCNT_STEP 0,8
 PUT_B 0x01,TSTR:16
 TCNT_STEP 10,9
 PUT_B 0x00,TSTR:16
 TCNT_STEP 0,10

 ; Module stop (MSTPL4) holds the 16-bit timer; its registers can still be written and read.
 PUT_B 0x01,TSTR:16
 PUT_B 0x10,MSTCRL:24
 TCNT_STEP 0,11
 mov.w #0x1234,r0
 mov.w r0,@GRA0:16
 mov.w @GRA0:16,r1
 EXPECT_W r1,0x1234,12
 PUT_B 0x00,MSTCRL:24
 TCNT_STEP 10,13

 ; Module stop (MSTPL3) holds the 8-bit pair 0/1 at phi/8.
 PUT_B 0x01,T8TCR0:16
 PUT_B 0x08,MSTCRL:24
 mov.b @T8TCNT0:16,r1l
 jsr @wait:24
 mov.b @T8TCNT0:16,r2l
 cmp.b r1l,r2l
 EXPECT_Z 14
 PUT_B 0x00,MSTCRL:24
 jsr @wait:24
 mov.b @T8TCNT0:16,r2l
 cmp.b r1l,r2l
 beq fail15:16
 PUT_B 0x00,T8TCR0:16

 ; OVF (TISRC): a 0 written before the flag was read as 1 leaves it; after the read it clears it;
 ; writing 1 does not set it.
 mov.w #0xfff0,r0
 mov.w r0,@TCNT0:16
 jsr @wait:24
 PUT_B 0x88,TISRC:16
 mov.b @TISRC:16,r1l
 EXPECT_B r1l,0x89,16
 mov.b r0l,@TISRC:16
 mov.b @TISRC:16,r1l
 EXPECT_B r1l,0x88,17
 PUT_B 0x89,TISRC:16
 mov.b @TISRC:16,r1l
 EXPECT_B r1l,0x88,18

 ; IMFA0 set while IMIEA0 is clear: no interrupt with I = 0; setting IMIEA0 takes it at once.
 sub.b r5l,r5l
 mov.w #20,r0
 mov.w r0,@GRA0:16
 sub.w r0,r0
 mov.w r0,@TCNT0:16
 PUT_B 0x20,TCR0:16
 jsr @wait:24
 PUT_B 0x00,TSTR:16
 mov.b @TISRA:16,r1l
 EXPECT_B r1l,0x89,19
 andc #0x7f,ccr
 nop
 EXPECT_B r5l,0,20
 PUT_B 0x99,TISRA:16 ; IMIEA0, and 1 to the flag, which keeps it
 EXPECT_B r5l,1,21
 mov.b @TISRA:16,r1l
 EXPECT_B r1l,0x98,22            ; the handler cleared it

 ; CMFA0 set while CMIEA0 is clear: no interrupt; setting CMIEA0 takes it.
 sub.b r5h,r5h
 PUT_B 3,T8TCORA0:16
 sub.b r0l,r0l
 mov.b r0l,@T8TCNT0:16
 PUT_B 0x09,T8TCR0:16 ; clear on A, phi/8
 jsr @wait:24
 PUT_B 0x08,T8TCR0:16 ; the clock stops, the flag stays
 mov.b @T8TCSR0:16,r1l
 EXPECT_B r1l,0x40,28
 EXPECT_B r5h,0,23
 PUT_B 0x48,T8TCR0:16
 EXPECT_B r5h,1,24
 orc #0x80,ccr
 PUT_B 0x00,T8TCR0:16

 ; Cascade: TCNT0:TCNT1 = 0x12FF counts at phi/8 as one counter: the low byte's overflow carries
 ; into the high byte and sets OVF of channel 1, not of channel 0.
 mov.w #0x12ff,r0
 mov.w r0,@T8TCNT0:16
 PUT_B 0x04,T8TCR0:16
 PUT_B 0x01,T8TCR1:16
 jsr @wait:24
 mov.w @T8TCNT0:16,r1
 mov.b r1h,r2l
 EXPECT_B r2l,0x13,25
 mov.b @T8TCSR1:16,r1l
 EXPECT_B r1l,0xe0,26            ; and CMFA1, CMFB1: the low byte left TCORA1 = TCORB1 = 0xFF
 mov.b @T8TCSR0:16,r1l
 EXPECT_B r1l,0x00,27
 PASS

; About 120 states.
wait:
 mov.b #20,r3l
1:
 dec.b r3l
 bne 1b
 rts

fail15:
 mov.b #15,r6l
 mov.b r6l,@0xf0:8

imia0:
 inc.b r5l
 bclr #0,@0x64:8
 rte

cmia0:
 inc.b r5h
 bclr #6,@0x82:8
 rte
