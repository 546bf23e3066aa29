; A small program for the board tests, downloaded through the boot program: it takes over serial
; channel 1 at the rate the boot program set, says "OK", then answers every byte it receives with
; that byte plus one. Position-independent, so it runs wherever it is loaded. A received 0xFF stops
; it in a halt loop.
        .h8300h
SSR_TDRE = 7
SSR_RDRF = 6
        .text
        .global start
start:
        mov.l   #0xffff00,er7
        mov.b   #0x00,r1l
        mov.b   r1l,@0xbe:8             ; SCMR1
        mov.b   r1l,@0xb8:8             ; SMR1: 8N1, clock phi
        mov.b   #0x30,r1l
        mov.b   r1l,@0xba:8             ; SCR1: TE and RE
        mov.b   #'O',r0l
        bsr     send
        mov.b   #'K',r0l
        bsr     send
next:
        btst    #SSR_RDRF,@0xbc:8
        beq     next
        mov.b   @0xbd:8,r0l             ; RDR1
        mov.b   @0xbc:8,r1l
        mov.b   #0xbf,r1l               ; clear RDRF
        mov.b   r1l,@0xbc:8
        cmp.b   #0xff,r0l
        beq     halt
        inc.b   r0l
        bsr     send
        bra     next
halt:
        bra     halt

send:
        btst    #SSR_TDRE,@0xbc:8
        beq     send
        mov.b   r0l,@0xbb:8             ; TDR1
        mov.b   #0x7f,r1l               ; clear TDRE
        mov.b   r1l,@0xbc:8
        rts
