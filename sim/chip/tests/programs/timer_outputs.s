; The 16-bit timer's pins, read back on port A: channel 0 toggles TIOCA0 (PA.2) at GRA = 99, which
; clears the counter, and sets TIOCB0 (PA.3) to 1 at GRB = 49; both are 0 until their first match.
; Channel 1 in PWM mode: TIOCA1 (PA.4) 1 at GRA = 24, 0 at GRB = 99 (which clears). Channel 2
; captures TCNT into GRA on TIOCA2's (PA.6) rising edge, clearing the counter (phi/8): the test
; drives the pin high at 20000 states, low, and high again at 28000; the second capture ends in R4.
; The test measures the outputs' edges.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 VECTORS bad, bad, bad, bad, bad, bad, bad, bad

 ; Wait until bit BIT of @REG:8 is set, or fail with check N.
 .macro WAIT_BIT bit, reg, n
 mov.l #100000,er3
1:
 btst #\bit,@\reg:8
 bne 2f
 dec.l #1,er3
 bne 1b
 mov.b #\n,r6l
 mov.b r6l,@0xf0:8
2:
 .endm

 mov.w #99,r0
 mov.w r0,@GRA0
 mov.w #49,r0
 mov.w r0,@GRB0
 mov.b #0x20,r0l                 ; clear on GRA, phi
 mov.b r0l,@TCR0
 mov.b #0x23,r0l                 ; IOB 010: 1 at GRB's match; IOA 011: toggle at GRA's
 mov.b r0l,@TIOR0
 mov.b @PADR:8,r1l
 and.b #0x0c,r1l
 EXPECT_B r1l,0x00,1             ; both 0 before their first match
 bset #0,@TSTR:8
 WAIT_BIT 0,TISRB,2
 mov.b @PADR:8,r1l
 and.b #0x0c,r1l
 EXPECT_B r1l,0x08,3             ; TIOCB0 1 at GRB's match, TIOCA0 not yet
 WAIT_BIT 0,TISRA,4
 mov.b @PADR:8,r1l
 and.b #0x04,r1l
 EXPECT_B r1l,0x04,5             ; toggled at GRA's match
 bclr #0,@TISRA:8
 WAIT_BIT 0,TISRA,6
 mov.b @PADR:8,r1l
 and.b #0x0c,r1l
 EXPECT_B r1l,0x08,7             ; toggled back; TIOCB0 stays 1

 ; PWM on channel 1.
 mov.w #24,r0
 mov.w r0,@GRA1
 mov.w #99,r0
 mov.w r0,@GRB1
 mov.b #0x40,r0l                 ; clear on GRB, phi
 mov.b r0l,@TCR1
 mov.b #0x9a,r0l                 ; PWM1 (the reserved bits read 1)
 mov.b r0l,@TMDR
 bset #1,@TSTR:8
 WAIT_BIT 1,TISRA,8
 btst #4,@PADR:8
 bne 1f
 mov.b #9,r6l                    ; 1 after GRA's match
 mov.b r6l,@0xf0:8
1:
 WAIT_BIT 1,TISRB,10
 btst #4,@PADR:8
 beq 1f
 mov.b #11,r6l                   ; 0 after GRB's match
 mov.b r6l,@0xf0:8
1:

 ; Input capture on channel 2.
 mov.b #0x23,r0l                 ; clear on GRA (at its capture), phi/8
 mov.b r0l,@TCR2
 mov.b #0x04,r0l                 ; IOA 100: capture on the rising edge
 mov.b r0l,@TIOR2
 bset #2,@TSTR:8
 WAIT_BIT 2,TISRA,12
 mov.w @TCNT2,r1
 cmp.w #10,r1
 blo 1f
 mov.b #13,r6l                   ; the capture cleared the counter
 mov.b r6l,@0xf0:8
1:
 bclr #2,@TISRA:8
 WAIT_BIT 2,TISRA,14
 mov.w @GRA2,r4
 PASS

bad:
 mov.b #99,r6l
 mov.b r6l,@0xf0:8
