; Ports: a DDR reads 0xFF; DR gives the latch for output bits and the pin for input bits (an input
; nothing drives reads 1); bits a port does not have read 1; BSET on a DDR makes every pin of the
; port an output. The test drives P4.0 low and P4.1 low from outside at power-on, and P4.3 low
; later: the program waits for it.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 VECTORS bad, bad, bad, bad, bad, bad, bad, bad

 mov.b @P1DDR:24,r1l
 EXPECT_B r1l,0xff,1
 mov.b @P1DR:8,r1l
 EXPECT_B r1l,0xff,2             ; all inputs, floating
 mov.b #0x0f,r0l
 mov.b r0l,@P1DDR:24
 mov.b #0x5a,r0l
 mov.b r0l,@P1DR:8
 mov.b @P1DR:8,r1l
 EXPECT_B r1l,0xfa,3             ; low nibble from the latch, high from the pins
 mov.b #0x0f,r0l
 mov.b r0l,@P5DDR:24
 sub.b r0l,r0l
 mov.b r0l,@P5DR:8
 mov.b @P5DR:8,r1l
 EXPECT_B r1l,0xf0,4             ; P5 has 4 pins
 mov.b @P4DR:8,r1l
 EXPECT_B r1l,0xfc,5             ; P4.0 and P4.1 driven low from outside
 mov.b #0x02,r0l
 mov.b r0l,@P4DDR:24                ; P4.1 an output: its latch, not the outside level
 mov.b #0x02,r0l
 mov.b r0l,@P4DR:8
 mov.b @P4DR:8,r1l
 EXPECT_B r1l,0xfe,6
 mov.b #0x80,r0l
 mov.b r0l,@P4PCR:24
 mov.b @P4PCR:24,r1l
 EXPECT_B r1l,0x80,7
 mov.b @P7DR:8,r1l
 EXPECT_B r1l,0xff,8             ; input only
 mov.l #P2DDR,er4
 bset #0,@er4                    ; reads 0xFF, so writes 0xFF
 mov.b @P2DR:8,r1l
 EXPECT_B r1l,0x00,9             ; every P2 pin an output with latch 0

 ; The outside drives P4.3 low at a later time.
 mov.l #100000,er3
1:
 btst #3,@P4DR:8
 beq 2f
 dec.l #1,er3
 bne 1b
 mov.b #10,r6l
 mov.b r6l,@0xf0:8
2:
 PASS

bad:
 mov.b #99,r6l
 mov.b r6l,@0xf0:8
