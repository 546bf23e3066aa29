; Sample: a tiny H8/300H program for trying the loads and the flash writer. After reset it makes
; port 1 an output and counts on it for ever, slowly enough to watch on LEDs. Its 16-byte name text
; lies behind a gap, so the S-record form has holes that the image fills with the erased value 0xFF.
; sample.mot and sample.bin are written by the cross tools (as, ld with sample.ld, objcopy); the image
; tests rebuild them and fail when the committed files no longer match this source.

        .h8300h

P1DDR   = 0xffffc0              ; port 1 data direction: 1 = output
P1DR    = 0xffffc2              ; port 1 data
STACK_TOP = 0xffff10            ; in on-chip RAM (0xffef20-0xffff1f)

        .section .vects
        .long   _start          ; vector 0: reset

        .text
        .global _start
_start:
        mov.l   #STACK_TOP,er7
        mov.b   #0xff,r0l
        mov.b   r0l,@P1DDR:8
        sub.b   r0l,r0l
count:  mov.b   r0l,@P1DR:8
        bsr     pause
        inc.b   r0l
        bra     count

; Waits about 0.4 s at 16 MHz: 0x100000 turns of dec.l and bne, 6 states a turn.
pause:  mov.l   #0x100000,er1
1:      dec.l   #1,er1
        bne     1b
        rts

        .section .rodata
        .ascii  "ZQ5826 sample 1\0"    ; identification text, read by nobody
