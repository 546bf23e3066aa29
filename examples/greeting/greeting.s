; Greeting: the smallest useful program for the ZQ5826 board.
;
; After reset it sets serial channel 1 to 9600 bit/s, 8 data bits, no parity, one stop bit
; (16 MHz clock, BRR = 51), sends "Hello from ZQ5826!" followed by CR LF once, waits until the last
; character has left the transmitter and then idles. Program it with zq5826-flash and reset the
; board in user mode; a terminal on the same serial port shows the line.

        .h8300h

SMR1    = 0xffffb8              ; serial mode: async, 8 data bits, no parity, 1 stop, clock phi
BRR1    = 0xffffb9              ; bit rate
SCR1    = 0xffffba              ; serial control: TE is bit 5
TDR1    = 0xffffbb              ; transmit data
SSR1    = 0xffffbc              ; serial status: TDRE is bit 7, TEND is bit 2
TDRE    = 7
TEND    = 2
SCR_TE  = 0x20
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

        mov.b   #SCR_TE,r0l
        mov.b   r0l,@SCR1:8

        mov.l   #greeting,er1
        bsr     puts

idle:
        bra     idle

; Sends the zero-terminated text at er1. Uses r0l; er1 ends past the terminator.
puts:
        mov.b   @er1+,r0l
        beq     drained
wait_tdre:
        btst    #TDRE,@SSR1:8
        beq     wait_tdre
        mov.b   r0l,@TDR1:8
        bclr    #TDRE,@SSR1:8
        bra     puts
drained:
        btst    #TEND,@SSR1:8
        beq     drained
        rts

greeting:
        .ascii  "Hello from ZQ5826!\r\n"
        .byte   0
