; A timer set up from the table at CONFIG (the test writes it before the run) interrupts while the
; program sleeps; the handler notes the time and the vector and clears the flag. After four
; interrupts the program leaves the last two periods in ER1 and ER2, the last vector in R4L.
;
; CONFIG+0: the flag register's address (long); +4: the mask that clears the flag (byte); +5: 0 for
; a byte write, else the key byte of a word write (the watchdog's TCSR); +8: writes to make, each an
; address (long; bit 31 set: a word write) and a value (word), up to an address of 0.
 .h8300h
 .include "check.inc"
 .include "board.inc"
CONFIG = 0xfffc00

 .section .vect
 .long _start
 .org 20*4
 .irp v,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43
 .long entry\v
 .endr

 .section .text
 .global _start
_start:
 mov.l #0xffff00,er7
 mov.l #CONFIG+8,er2
next_write:
 mov.l @er2+,er3
 beq written
 mov.w @er2+,r1
 mov.l er3,er3
 bmi 1f                          ; bit 31: a word write (the CPU drives 24 address bits)
 mov.b r1l,@er3
 bra next_write
1:
 mov.w r1,@er3
 bra next_write
written:
 sub.l er5,er5
 andc #0x7f,ccr
wait:
 sleep
 cmp.l #4,er5
 blo wait
 orc #0x80,ccr
 mov.l @times+12,er1
 mov.l @times+8,er0
 sub.l er0,er1
 mov.l @times+4,er2
 sub.l er2,er0
 mov.l er0,er2
 PASS

 .irp v,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43
entry\v:
 mov.l @STAMP:16,er6
 mov.b #\v,r4l
 jmp @common:24
 .endr

common:
 mov.l er5,er0
 shll.l er0
 shll.l er0
 add.l #times,er0
 mov.l er6,@er0
 mov.l @CONFIG:24,er3
 mov.b @er3,r0l                  ; read the flag as 1
 mov.b @CONFIG+4:24,r1l
 and.b r1l,r0l                   ; and write it as 0
 mov.b @CONFIG+5:24,r0h
 beq 1f
 mov.w r0,@er3
 bra 2f
1:
 mov.b r0l,@er3
2:
 inc.l #1,er5
 rte

times:
 .space 16
