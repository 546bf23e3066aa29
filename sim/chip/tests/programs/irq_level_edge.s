; ISCR: a level-sensed flag cannot be cleared while its pin is low and requests again after RTE
; until the pin goes high; an edge-sensed flag is set by the falling edge only and stays after the
; pin goes high; a flag is set even while IER does not enable it, and then never requests.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 VECTORS bad, bad, bad, irq1, bad, bad, bad, bad

 mov.l #ISR,er2
 sub.b r5l,r5l                   ; IRQ1 entries
 mov.b #0x04,r0l
 mov.b r0l,@ISCR                 ; IRQ2 edge, IRQ1 level (0)
 mov.b #0x02,r0l
 mov.b r0l,@IER                  ; IRQ1 only

 ; Edge: a rising edge sets nothing, a falling edge sets IRQ2F, which stays after the pin rises.
 SET_PINS 0x3b                   ; IRQ2 low
 mov.b @er2,r1l
 EXPECT_B r1l,0x04,1
 SET_PINS ALL_HIGH
 mov.b @er2,r1l
 EXPECT_B r1l,0x04,2
 bclr #2,@er2                    ; read 1, write 0: cleared
 mov.b @er2,r1l
 EXPECT_B r1l,0x00,3
 bset #2,@er2                    ; writing 1 sets nothing
 mov.b @er2,r1l
 EXPECT_B r1l,0x00,4

 ; Level: IRQ1F follows the low pin; clearing it while low does not hold.
 SET_PINS 0x3d                   ; IRQ1 low
 mov.b @er2,r1l
 EXPECT_B r1l,0x02,5
 bclr #1,@er2
 mov.b @er2,r1l
 EXPECT_B r1l,0x02,6

 ; With I = 0 the handler runs three times: it clears the flag each time, but the pin stays low
 ; until the third entry releases it.
 andc #0x7f,ccr
 nop
 EXPECT_B r5l,3,7
 mov.b @er2,r1l
 EXPECT_B r1l,0x00,8

 ; An edge on IRQ2 while IER leaves it disabled: the flag is set, nothing is taken.
 SET_PINS 0x3b
 nop
 EXPECT_B r5l,3,9
 mov.b @er2,r1l
 EXPECT_B r1l,0x04,10
 PASS

irq1:
 inc.b r5l
 bclr #1,@er2
 cmp.b #3,r5l
 bne 1f
 SET_PINS ALL_HIGH
 bclr #1,@er2                    ; the flag was set again while the pin was low
1:
 rte

bad:
 mov.b #99,r6l
 mov.b r6l,@0xf0:8
