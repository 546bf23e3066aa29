; A program for the board tests, started from the reset vector: it sends 'R' on serial channel 1
; (at the bit rate the channel has after reset), then turns the watchdog on in watchdog mode with
; the fastest count clock and waits in a loop without ever writing the counter again.
        .h8300h
        .global start
        .text
start:
        mov.l   #0xffff00,er7
        mov.b   #0x20,r1l
        mov.b   r1l,@0xba:8             ; SCR1: TE
        mov.b   #'R',r0l
sendwait:
        btst    #7,@0xbc:8              ; TDRE
        beq     sendwait
        mov.b   r0l,@0xbb:8
        mov.b   #0x7f,r1l
        mov.b   r1l,@0xbc:8
donewait:
        btst    #2,@0xbc:8              ; TEND: the 'R' has left the wire
        beq     donewait
        mov.w   #0xa560,r0              ; TCSR: watchdog mode, timer on, phi/2
        mov.w   r0,@0xffff8c:16
wait:
        bra     wait
