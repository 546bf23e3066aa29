; Priorities between a serial channel's RXI (the channel at ER5) and IRQ0, both pending under
; I = 1: at equal levels IRQ0 (vector 12) goes first; with the channel's IPRB bit set (IPRB3 for
; channel 0, IPRB2 for channel 1) RXI goes first; with IRQ0's IPRA bit set as well, IRQ0 again.
; Log codes: 2 RXI, 9 IRQ0.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 .include "sci.inc"
 VECTORS bad, bad, irq0, bad, bad, bad, bad, bad
 SCI_VECTORS bad, rxi, bad, bad
 SCI_INIT
 mov.b #0x04,r2l                 ; the channel's IPRB bit
 cmp.l #0xffffb0,er5
 bne 1f
 mov.b #0x08,r2l
1:
 mov.b #0x01,r0l
 mov.b r0l,@ISCR                 ; IRQ0: falling edge
 mov.b r0l,@IER
 mov.b #0x50,r0l                 ; RE, RIE
 mov.b r0l,@(SCR,er5)

 ; Equal levels.
 bsr both_pending
 EXPECT_LOG 0,0x09020000,1
 ; The channel at level 1.
 mov.b r2l,@IPRB
 bsr both_pending
 EXPECT_LOG 2,0x02090000,2
 ; Both at level 1.
 mov.b #0x80,r0l
 mov.b r0l,@IPRA
 bsr both_pending
 EXPECT_LOG 4,0x09020000,3
 PASS

; Makes RXI and IRQ0 pending under I = 1, then lets them in.
both_pending:
 orc #0x80,ccr
 FAR_SEND 0x42
 WAIT_FLAG RDRF
 SET_PINS 0x3e
 SET_PINS ALL_HIGH
 andc #0x7f,ccr
 nop
 nop
 rts

rxi:
 LOG 2
 push.l er0
 mov.b @(RDR,er5),r0l
 bclr #RDRF,@er4
 pop.l er0
 rte
irq0:
 LOG 9
 push.l er0
 mov.l #ISR,er0
 bclr #0,@er0
 pop.l er0
 rte

 SCI_END 8, 4
