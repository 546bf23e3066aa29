; IRQ0 (falling edge) against CCR.I with SYSCR.UE = 1, NMI taken with I = 1, the exact frame of
; each, RTE restoring CCR, the one-instruction delay after ANDC, and the response time in states.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 VECTORS nmi, bad, irq0, bad, bad, bad, bad, bad

 EXPECT_CCR 0x80,0x80,1          ; reset sets I
 mov.b @SYSCR,r0l
 EXPECT_B r0l,0x09,2             ; UE = 1, RAME = 1 after reset
 mov.b #0x01,r0l
 mov.b r0l,@ISCR                 ; IRQ0: falling edge
 mov.b r0l,@IER
 sub.b r5l,r5l                   ; IRQ0 entries
 sub.b r4l,r4l                   ; NMI entries
 SET_PINS 0x3e                   ; IRQ0 low: flag set, masked by I
 nop
 EXPECT_B r5l,0,3
 mov.b @ISR,r0l
 EXPECT_B r0l,0x01,4

 ; NMI is taken with I = 1; the frame holds CCR and the address of the next instruction.
 ldc #0x81,ccr
 mov.b #0,r0l                    ; (an LDC delays acceptance; nothing is acceptable here)
 mov.b r0l,@NMI_PIN:8            ; falling edge: Z set, C kept -> CCR 0x85
after_nmi:
 EXPECT_CCR 0xff,0x85,5          ; RTE restored it
 EXPECT_B r4l,1,6
 EXPECT_L er3,0x85000000+after_nmi,7
 EXPECT_B r2l,0x80,8             ; I set in the handler, UI left alone
 EXPECT_B r5l,0,9                ; IRQ0 still masked

 ; ANDC clears I: IRQ0 waits for one more instruction, then is taken once.
 andc #0x7f,ccr                  ; CCR 0x84 -> 0x04
 mov.b #0x55,r1l                 ; still runs first: CCR 0x00
after_andc:
 EXPECT_B r5l,1,10
 EXPECT_B r2h,0x55,11
 EXPECT_L er3,after_andc,12
 nop
 EXPECT_B r5l,1,13               ; the handler cleared the flag: no second entry

 ; Response time: the stamp is read 8 states into its instruction, which ends 2 states later;
 ; mov.b #,r0l (2); the pin write 4 states into its instruction, which ends with it; priority
 ; decision (2); exception sequence up to the handler (14); its stamp 8 states in: 32 in all.
 mov.l @STAMP:16,er1
 SET_PINS 0x3e
 EXPECT_B r5l,2,14
 sub.l er1,er6
 EXPECT_L er6,32,15
 PASS

nmi:
 mov.l @er7,er3
 stc ccr,r2l
 and.b #0xc0,r2l
 inc.b r4l
 rte

irq0:
 mov.l @STAMP:16,er6
 mov.l @er7,er3
 mov.b r1l,r2h
 inc.b r5l
 mov.l #ISR,er0
 bclr #0,@er0                    ; read as 1, write 0
 SET_PINS ALL_HIGH
 rte

bad:
 mov.b #99,r6l
 mov.b r6l,@0xf0:8
