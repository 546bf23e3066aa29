; A button on IRQ0, which shares its pin with P8.0: the handler of the falling edge reads the pin on
; port 8 and sees it pressed (low); the port sees the release. IRQ4 is P9.4, which the test holds
; low from power-on: its level-sensed flag is set and port 9 reads the pin low. A pin the program
; itself drives as an output is the IRQ pin too: P8.1 driven low sets IRQ1's flag. The test presses
; the button (IRQ0 low) at state 5000 and releases it (P8.0 high) at 9000.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 VECTORS bad, bad, irq0, bad, bad, bad, bad, bad

 mov.l #ISR,er2
 sub.b r5l,r5l                   ; presses seen by the handler
 mov.b @er2,r1l
 and.b #0x10,r1l
 EXPECT_B r1l,0x10,1             ; IRQ4 flag: its pin is low
 mov.b @P9DR:8,r1l
 and.b #0x10,r1l
 EXPECT_B r1l,0x00,2             ; and port 9 reads it low
 mov.b @P8DR:8,r1l
 and.b #0x01,r1l
 EXPECT_B r1l,0x01,3             ; P8.0 undriven: reads 1
 mov.b #0x01,r0l
 mov.b r0l,@ISCR                 ; IRQ0 edge
 mov.b r0l,@IER
 andc #0x7f,ccr

 mov.l #100000,er3
1:
 cmp.b #0,r5l
 bne 2f
 dec.l #1,er3
 bne 1b
 mov.b #4,r6l
 mov.b r6l,@0xf0:8
2:
 EXPECT_B r5l,1,5
 and.b #0x01,r4l
 EXPECT_B r4l,0x00,6             ; the handler saw the pin pressed

 mov.l #100000,er3
1:
 btst #0,@P8DR:8
 bne 2f
 dec.l #1,er3
 bne 1b
 mov.b #7,r6l
 mov.b r6l,@0xf0:8
2:
 EXPECT_B r5l,1,8                ; the release is no falling edge

 ; P8.1 as an output, low: IRQ1's level-sensed flag follows its own pin.
 orc #0x80,ccr
 mov.b #0x02,r0l
 mov.b r0l,@P8DDR
 sub.b r0l,r0l
 mov.b r0l,@P8DR:8
 mov.b @er2,r1l
 and.b #0x02,r1l
 EXPECT_B r1l,0x02,9
 mov.b #0x02,r0l
 mov.b r0l,@P8DR:8
 bclr #1,@er2
 mov.b @er2,r1l
 and.b #0x02,r1l
 EXPECT_B r1l,0x00,10
 PASS

irq0:
 inc.b r5l
 mov.b @P8DR:8,r4l
 bclr #0,@er2
 rte

bad:
 mov.b #99,r6l
 mov.b r6l,@0xf0:8
