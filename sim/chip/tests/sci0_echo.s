; Firmware for zq5826-sim --run --sci0: an interrupt-driven echo on serial channel 0 at 9600 bit/s,
; 8N1 (16 MHz clock). It says '>' once its receiver is on; then the RXI handler sends every byte
; received straight back; ERI drops a byte in error; the main loop sleeps. Linked at 0: its own reset and channel 0 vectors, then the code.
        .h8300h
SMR0 = 0xb0                     ; @aa:8
BRR0 = 0xb1
SCR0 = 0xb2
TDR0 = 0xb3
SSR0 = 0xb4
RDR0 = 0xb5
TDRE = 7
RDRF = 6
        .text
        .global start
vectors:
        .long   start
        .org    52*4
        .long   eri, rxi, 0, 0
        .org    0x100
start:
        mov.l   #0xffff00,er7
        sub.b   r0l,r0l
        mov.b   r0l,@SMR0:8
        mov.b   #51,r0l
        mov.b   r0l,@BRR0:8
        mov.b   #0x70,r0l               ; RIE, TE, RE
        mov.b   r0l,@SCR0:8
        mov.b   #'>',r0l                ; ready: a host may send from now on
        mov.b   r0l,@TDR0:8
        bclr    #TDRE,@SSR0:8
        andc    #0x7f,ccr
idle:
        sleep
        bra     idle

rxi:
        mov.b   @RDR0:8,r0l
        bclr    #RDRF,@SSR0:8
1:
        btst    #TDRE,@SSR0:8
        beq     1b
        mov.b   r0l,@TDR0:8
        bclr    #TDRE,@SSR0:8
        rte
eri:
        mov.b   @SSR0:8,r0l
        and.b   #0xc7,r0l               ; clears ORER, FER, PER
        mov.b   r0l,@SSR0:8
        rte
