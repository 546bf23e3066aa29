; Priorities: with two requests pending, the level-1 source (IPRA) goes first whatever its vector;
; within one level the lower vector goes first. SYSCR.UE = 0: I = 1 lets level 1 through, I and UI
; together mask all but NMI; an entry (interrupt or TRAPA) sets I and UI, RTE restores both.
; Each IRQ handler appends its number to the log at er4 and clears its flag.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 VECTORS nmi, trap0, irq0, irq1, irq2, irq3, irq4, irq5

 mov.l #log,er4
 mov.b #0x3f,r0l
 mov.b r0l,@ISCR                 ; all edge-sensed
 mov.b r0l,@IER

 ; IRQ1 (level 0) and IRQ4 (level 1 through IPRA4), both pending under I = 1: IRQ4 first.
 mov.b #0x10,r0l
 mov.b r0l,@IPRA
 SET_PINS 0x2d                   ; IRQ1 and IRQ4 low
 SET_PINS ALL_HIGH
 TAKE_PENDING 0x0401,1

 ; Equal levels (IPRA 0): all six pending, taken in vector order.
 mov.b #0,r0l
 mov.b r0l,@IPRA
 mov.l #log,er4
 SET_PINS 0x00                   ; IRQ0-IRQ5 low
 SET_PINS ALL_HIGH
 TAKE_PENDING 0x0001,2
 mov.l @er0,er1
 EXPECT_L er1,0x00010203,11
 mov.w @(4,er0),r1
 EXPECT_W r1,0x0405,12

 ; UE = 0, I = 1, UI = 0: level 1 (IRQ4) is taken and its entry sets UI; level 0 (IRQ1) waits.
 mov.b @SYSCR,r0l
 and.b #0xf7,r0l
 mov.b r0l,@SYSCR
 mov.b #0x10,r0l
 mov.b r0l,@IPRA
 mov.l #log,er4
 sub.l er1,er1
 mov.l er1,@er4
 ldc #0x80,ccr
 SET_PINS 0x2d                   ; IRQ1 and IRQ4 low
 nop
 EXPECT_B r2l,0xc0,3             ; I and UI in IRQ4's handler
 mov.l #log,er0
 mov.w @er0,r1
 EXPECT_W r1,0x0400,4
 EXPECT_CCR 0xc0,0x80,5          ; RTE restored UI = 0
 ; I and UI: IRQ4 again is masked, NMI is not.
 SET_PINS ALL_HIGH
 orc #0x40,ccr
 SET_PINS 0x2f                   ; IRQ4 low
 nop
 mov.l #log,er0
 mov.w @er0,r1
 EXPECT_W r1,0x0400,6
 sub.b r3l,r3l
 mov.b #0,r0l
 mov.b r0l,@NMI_PIN:8
 mov.b #1,r0l
 mov.b r0l,@NMI_PIN:8
 EXPECT_B r3l,0xc0,7             ; NMI taken; its entry keeps I and UI set
 ; TRAPA with UE = 0 sets I and UI from 0; RTE gives 0 back.
 ldc #0x00,ccr                   ; IRQ1 and IRQ4 taken right after the next instruction
 sub.b r3l,r3l
 orc #0xc0,ccr
 mov.l #log,er0
 mov.l @er0,er1
 EXPECT_L er1,0x04040100,8       ; IRQ4 (level 1) before IRQ1, after the earlier 04
 ldc #0x00,ccr
 trapa #0
 EXPECT_B r3l,0xc0,9
 EXPECT_CCR 0xc0,0x00,10
 PASS

nmi:
 stc ccr,r3l
 and.b #0xc0,r3l
 rte
trap0:
 stc ccr,r3l
 and.b #0xc0,r3l
 rte

 .macro IRQ_HANDLER n
 stc ccr,r2l
 and.b #0xc0,r2l
 mov.b #\n,r0l
 mov.b r0l,@er4
 inc.l #1,er4
 mov.l #ISR,er0
 bclr #\n,@er0
 rte
 .endm
irq0:
 IRQ_HANDLER 0
irq1:
 IRQ_HANDLER 1
irq2:
 IRQ_HANDLER 2
irq3:
 IRQ_HANDLER 3
irq4:
 IRQ_HANDLER 4
irq5:
 IRQ_HANDLER 5

bad:
 mov.b #99,r6l
 mov.b r6l,@0xf0:8

 .align 2
log:
 .long 0
 .long 0
