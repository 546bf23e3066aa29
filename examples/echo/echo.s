; Echo: a serial echo for the ZQ5826 board, to try a terminal on the board's line.
;
; After reset it sets serial channel 1 to 9600 bit/s, 8 data bits, no parity, one stop bit (16 MHz
; clock, BRR = 51), sends "Echo ready" followed by CR LF, then sends back every byte it receives,
; unchanged. A byte received with an error (overrun, framing, parity) is dropped and reception goes
; on. Program it with zq5826-flash --monitor, or try it with zq5826-flash --sim --monitor: what is
; typed comes back.

        .h8300h

SMR1    = 0xffffb8              ; serial mode: async, 8 data bits, no parity, 1 stop, clock phi
BRR1    = 0xffffb9              ; bit rate
SCR1    = 0xffffba              ; serial control: TE is bit 5, RE bit 4
TDR1    = 0xffffbb              ; transmit data
SSR1    = 0xffffbc              ; serial status
RDR1    = 0xffffbd              ; receive data
TDRE    = 7                     ; SSR1: transmit data register empty
RDRF    = 6                     ; SSR1: receive data register full
SSR_ERRORS = 0x38               ; SSR1: overrun, framing and parity errors
SSR_KEEP = 0xc7                 ; SSR1 written with the error flags cleared and the others kept
SCR_TE_RE = 0x30
BRR_9600_AT_16MHZ = 51
STACK_TOP = 0xffff10            ; in on-chip RAM (0xffef20-0xffff1f)
; One bit time at 9600 bit/s is 1667 states at 16 MHz; the delay loop takes 6 states a turn.
BIT_TIME_TURNS = 300

; The linker script places the vector table at flash address 0 (only the reset vector is used;
; the rest stays erased) and the program from 0x100.
        .section .vects
        .long   _start          ; vector 0: reset

        .text
        .global _start
_start:
        mov.l   #STACK_TOP,er7

        ; Channel off while the format and the bit rate change.
        sub.b   r0l,r0l
        mov.b   r0l,@SCR1:8
        mov.b   r0l,@SMR1:8
        mov.b   #BRR_9600_AT_16MHZ,r0l
        mov.b   r0l,@BRR1:8

        ; The channel needs one bit time after a bit-rate change before it is enabled.
        mov.w   #BIT_TIME_TURNS,r1
settle:
        dec.w   #1,r1
        bne     settle

        mov.b   #SCR_TE_RE,r0l
        mov.b   r0l,@SCR1:8

        mov.l   #ready,er1
        bsr     puts

next:
        mov.b   @SSR1:8,r0h
        mov.b   r0h,r2l
        and.b   #SSR_ERRORS,r2l
        beq     no_error
        ; Reception stops while an error flag is set: clear them (each was read as 1 above).
        and.b   #SSR_KEEP,r0h
        mov.b   r0h,@SSR1:8
        bra     next
no_error:
        btst    #RDRF,r0h
        beq     next
        mov.b   @RDR1:8,r0l
        bclr    #RDRF,@SSR1:8
        bsr     putc
        bra     next

; Sends the byte in r0l.
putc:
        btst    #TDRE,@SSR1:8
        beq     putc
        mov.b   r0l,@TDR1:8
        bclr    #TDRE,@SSR1:8
        rts

; Sends the zero-terminated text at er1. Uses r0l; er1 ends past the terminator.
puts:
        mov.b   @er1+,r0l
        beq     sent
        bsr     putc
        bra     puts
sent:
        rts

ready:
        .ascii  "Echo ready\r\n"
        .byte   0
