; Interrupt-driven receive on the channel at ER5: the far end sends the 256 byte values 0-255
; back to back at 9600 bit/s; the RXI handler stores each one. None may be lost or in error.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 .include "sci.inc"
 VECTORS bad, bad, bad, bad, bad, bad, bad, bad
 SCI_VECTORS eri, rxi, bad, bad
 SCI_INIT
 mov.b #0x50,r0l                 ; RE, RIE
 mov.b r0l,@(SCR,er5)
 andc #0x7f,ccr
wait:
 sleep
 cmp.l #data+256,er2
 bne wait
 mov.l #data,er2
 sub.b r1l,r1l
compare:
 mov.b @er2+,r0l
 cmp.b r1l,r0l
 EXPECT_Z 1
 inc.b r1l
 bne compare
 EXPECT_LOG 0,0,2                ; no ERI
 PASS

eri:
 LOG 1
 mov.b @er4,r0l
 and.b #0xc7,r0l
 mov.b r0l,@er4
 rte
rxi:
 mov.b @(RDR,er5),r0l
 mov.b r0l,@er2
 inc.l #1,er2
 bclr #RDRF,@er4
 rte

 SCI_END 4, 256
