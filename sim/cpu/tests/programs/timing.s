; Instructions whose states the timing test compares with the manual's totals. The test runs each
; one on its own (registers set by the test), so the order here must match the test's table.
 .h8300h
 .section .text
 .global _start
_start:
 mov.b #0x12,r0l
 mov.w r1,r2
 mov.w #0x1234,r0
 mov.l #0x12345678,er0
 mov.b @er1,r0l
 mov.b r0l,@0x00:8
 mov.b @(0x10:16,er1),r0l
 mov.b r0l,@0xfff800:24
 mov.b @(0x10:24,er1),r0l
 mov.b @er1+,r0l
 mov.w @er1,r0
 mov.w r0,@(0x10:16,er1)
 mov.w @0xfff800:24,r0
 mov.w r0,@(0x10:24,er1)
 push.w r0
 mov.l @er1,er0
 mov.l er0,@(0x10:16,er1)
 mov.l @0xfff800:24,er0
 mov.l @(0x10:24,er1),er0
 push.l er0
 pop.l er0
 eepmov.b
 eepmov.w
 add.b #1,r0l
 add.w #0x1234,r0
 add.l #0x12345678,er0
 cmp.l #1,er0
 and.l er1,er0
 and.l #0xff,er0
 shal.l er0
 mulxu.b r1l,r0
 divxu.w r1,er0
 mulxs.b r1l,r0
 divxs.w r1,er0
 bset #1,r0l
 bset #1,@er1
 btst #1,@0x00:8
 bld #1,@er1
 bne .+4
 bra .+0x200
 bsr .+4
 bsr .+0x200
 jmp @er1
 jmp @0xfff000:24
 jmp @@0x10:8
 jsr @er1
 jsr @0xfff000:24
 jsr @@0x10:8
 rts
 rte
 trapa #1
 nop
 sleep
 ldc #0,ccr
 stc ccr,r0l
 ldc @er1,ccr
 stc ccr,@(0x10:16,er1)
 ldc @0xfff800:24,ccr
 stc ccr,@(0x10:24,er1)
 ldc @er1+,ccr
 stc ccr,@-er1
 daa r0l
 exts.l er0
 divxu.b r1l,r0
 mulxs.w r1,er0
