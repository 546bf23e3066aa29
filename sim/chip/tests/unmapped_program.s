; A program for the virtual board's tests: reads the byte just below on-chip RAM twice (an unmapped
; address), then halts in a loop.
        .h8300h
        .global start
        .text
start:
        mov.b   @0xffef1f:24,r0l
        mov.b   @0xffef1f:24,r0l
halt:
        bra     halt
