; The busy-wait loop: five NOP, DEC.W #1 and BNE, 16 states a pass from on-chip RAM. R1 holds the
; number of passes; the loop reports pass when it ends.
 .h8300h
 .include "check.inc"
 .section .text
 .global _start
_start:
 mov.w #1000,r1
loop:
 nop
 nop
 nop
 nop
 nop
 dec.w #1,r1
 bne loop
 PASS
