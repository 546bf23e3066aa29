; Serial transmit interrupts on the channel at ER5: TE alone raises nothing; TXI is taken while
; TDRE and TIE are set, each write of TDR with TDRE cleared withdraws it until the shift register
; takes the byte; TEI comes when the last character has ended (TEND with TEIE), one character
; time after the TXI of the last byte. The far end receives 0x55 0xAA.
; Log codes: 3 TXI, 4 TEI.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 .include "sci.inc"
 VECTORS bad, bad, bad, bad, bad, bad, bad, bad
 SCI_VECTORS bad, bad, txi, tei
 SCI_INIT
 mov.l #message,er2
 andc #0x7f,ccr

 mov.b #0x20,r0l                 ; TE: TDRE and TEND set, nothing enabled
 mov.b r0l,@(SCR,er5)
 nop
 EXPECT_LOG 0,0,1
 ; TIE: TXI for the first byte (straight into the shift register) and the second (into TDR).
 mov.b #0xa0,r0l
 mov.b r0l,@(SCR,er5)
 nop
 EXPECT_LOG 0,0x03030000,2
 sleep                           ; until the first byte has gone: TXI with nothing left
 EXPECT_LOG 0,0x03030300,3
 mov.b @er4,r0l
 EXPECT_B r0l,0x80,4             ; TDRE; TEND clear while the second byte is on the wire
 ; TEIE: TEI once the second byte has ended.
 mov.b #0x24,r0l
 mov.b r0l,@(SCR,er5)
 nop
 EXPECT_LOG 0,0x03030300,5
 sleep
 EXPECT_LOG 0,0x03030304,6
 mov.l @tei_time,er1
 mov.l @txi_time,er0
 sub.l er0,er1
 EXPECT_L er1,16640,7            ; one character: 10 bits of 32 * 52 states
 PASS

; Sends the next byte of the message; with none left clears TIE. Keeps the time of its entry.
txi:
 mov.l @STAMP,er1
 mov.l er1,@txi_time
 LOG 3
 push.l er0
 mov.b @er2,r0l
 beq 1f
 inc.l #1,er2
 mov.b r0l,@(TDR,er5)
 bclr #TDRE,@er4
 pop.l er0
 rte
1:
 mov.b @(SCR,er5),r0l
 and.b #0x7f,r0l
 mov.b r0l,@(SCR,er5)
 pop.l er0
 rte
; TEND cannot be cleared without sending: the handler clears TEIE. Keeps the time of its entry.
tei:
 mov.l @STAMP,er1
 mov.l er1,@tei_time
 LOG 4
 push.l er0
 mov.b @(SCR,er5),r0l
 and.b #0xfb,r0l
 mov.b r0l,@(SCR,er5)
 pop.l er0
 rte

message:
 .byte 0x55, 0xaa, 0
 .align 2
txi_time:
 .long 0
tei_time:
 .long 0
 SCI_END 8, 4
