; Serial receive interrupts on the channel at ER5: RDRF without RIE raises nothing; RXI is taken
; when RIE is set over a waiting byte and for each byte received; clearing RDRF withdraws a pending
; RXI; an overrun raises ERI and RXI together, ERI (the lower vector) first; a framing error (a
; byte at half the rate) raises ERI without RDRF; without RIE an error raises nothing.
; Log codes: 1 ERI, 2 RXI.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 .include "sci.inc"
 VECTORS bad, bad, bad, bad, bad, bad, bad, bad
 SCI_VECTORS eri, rxi, bad, bad
 SCI_INIT
 andc #0x7f,ccr

 ; RE alone: RDRF rises, nothing is taken.
 mov.b #0x10,r0l
 mov.b r0l,@(SCR,er5)
 FAR_SEND 0x5a
 WAIT_FLAG RDRF
 nop
 EXPECT_LOG 0,0,1
 ; RIE over the waiting byte: RXI at once, once.
 mov.b #0x50,r0l
 mov.b r0l,@(SCR,er5)
 nop
 EXPECT_LOG 0,0x02000000,2
 ; A byte received with RIE set: RXI wakes the SLEEP.
 FAR_SEND 0xa5
 sleep
 EXPECT_LOG 0,0x02020000,3
 mov.w @data,r1
 EXPECT_W r1,0x5aa5,4

 ; Under I = 1 a byte arrives; clearing RDRF withdraws its RXI before I is cleared.
 orc #0x80,ccr
 FAR_SEND 0x33
 WAIT_FLAG RDRF
 bclr #RDRF,@er4
 andc #0x7f,ccr
 nop
 EXPECT_LOG 0,0x02020000,5

 ; Overrun under I = 1: ORER with RDRF kept; then ERI before RXI.
 orc #0x80,ccr
 FAR_SEND 0x11
 FAR_SEND 0x22
 WAIT_FLAG ORER
 mov.b @er4,r0l
 EXPECT_B r0l,0xe4,6             ; TDRE, RDRF, ORER, TEND
 andc #0x7f,ccr
 nop
 EXPECT_B r1h,0x60,9             ; ERI's entry saw RDRF and ORER (FER, PER clear)
 EXPECT_LOG 0,0x02020102,7
 mov.b @(data+2),r0l
 EXPECT_B r0l,0x11,8             ; RDR kept the unread byte

 ; A framing error: ERI alone, RDRF not set.
 FAR_SEND 0x00,SEND_SLOW
 sleep
 EXPECT_B r1h,0x10,11            ; FER only
 EXPECT_LOG 4,0x01000000,10

 ; Without RIE a framing error raises nothing.
 mov.b #0x10,r0l
 mov.b r0l,@(SCR,er5)
 FAR_SEND 0x00,SEND_SLOW
 WAIT_FLAG FER
 nop
 EXPECT_LOG 4,0x01000000,12
 PASS

; Keeps the entry's SSR error and RDRF bits in R1H and clears the error flags.
eri:
 LOG 1
 push.l er0
 mov.b @er4,r0l
 mov.b r0l,r1h
 and.b #0x78,r1h
 and.b #0xc7,r0l
 mov.b r0l,@er4
 pop.l er0
 rte
; Stores RDR and clears RDRF.
rxi:
 LOG 2
 push.l er0
 mov.b @(RDR,er5),r0l
 mov.b r0l,@er2
 inc.l #1,er2
 bclr #RDRF,@er4
 pop.l er0
 rte

 SCI_END 8, 8
