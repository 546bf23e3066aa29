; The A/D converter against inputs the test drives from power-on (reference 3.3 V): AN0 1.65 V
; (code 512), AN1 code 100, AN2 3.3 V (full scale, 1023), AN3 nothing (0), AN5 2.0 V (620).
; Single mode on AN0 with CKS = 1: ADF set, ADST cleared, the result left-aligned in ADDRA, read
; as a word and as two bytes; the conversion's time goes to ER3. Scan mode over AN0-AN3 with ADI:
; the handler counts the rounds, ends the scan in the second and leaves the time between the two
; in ER4; ADDRA-ADDRD hold the four results. Scan mode over AN4-AN5: AN5's result is in ADDRB.
 .h8300h
 .include "check.inc"
 .include "board.inc"

 .section .vect
 .long _start
 .org 23*4
 .long adi

 .section .text
 .global _start
_start:
 mov.l #0xffff00,er7
 sub.b r5l,r5l                   ; ADI entries

 ; Single mode, AN0, 134 states.
 mov.l @STAMP:16,er2
 mov.b #0x28,r0l                 ; ADST, CKS, channel 0
 mov.b r0l,@ADCSR:8
1:
 btst #7,@ADCSR:8
 beq 1b
 mov.l @STAMP:16,er3
 sub.l er2,er3
 mov.b @ADCSR:8,r1l
 EXPECT_B r1l,0x88,1             ; ADF, ADST cleared, CKS and the channel kept
 mov.w @ADDRA_W,r1
 EXPECT_W r1,0x8000,2            ; 512 << 6
 mov.b @ADDRA:8,r1h
 mov.b @ADDRA+1:8,r1l
 EXPECT_W r1,0x8000,3
 bclr #7,@ADCSR:8                ; read as 1 above: cleared
 mov.b @ADCSR:8,r1l
 EXPECT_B r1l,0x08,4

 ; Scan mode, AN0-AN3, ADI at the end of each round.
 mov.b #0x73,r0l                 ; ADIE, ADST, SCAN, channels 0-3, CKS 0
 mov.b r0l,@ADCSR:8
 andc #0x7f,ccr
 mov.l #100000,er1
1:
 cmp.b #2,r5l
 beq 2f
 dec.l #1,er1
 bne 1b
 mov.b #5,r6l
 mov.b r6l,@0xf0:8
2:
 orc #0x80,ccr
 mov.w @ADDRA_W,r1
 EXPECT_W r1,0x8000,6
 mov.w @ADDRA_W+2,r1
 EXPECT_W r1,0x1900,7            ; 100 << 6
 mov.w @ADDRA_W+4,r1
 EXPECT_W r1,0xffc0,8            ; 1023 << 6
 mov.w @ADDRA_W+6,r1
 EXPECT_W r1,0x0000,9
 mov.b @ADCSR:8,r1l
 and.b #0x20,r1l
 EXPECT_B r1l,0x00,10            ; the handler ended the scan

 ; Scan mode, AN4-AN5 (group 1), no interrupt: one round, then stop.
 mov.b #0x35,r0l                 ; ADST, SCAN, channels 4-5
 mov.b r0l,@ADCSR:8
1:
 btst #7,@ADCSR:8
 beq 1b
 mov.b @ADCSR:8,r1l
 EXPECT_B r1l,0xb5,11            ; ADF, and ADST stays 1 in scan mode
 bclr #5,@ADCSR:8
 mov.w @ADDRA_W+2,r1
 EXPECT_W r1,0x9b00,12           ; 620 << 6
 PASS

adi:
 inc.b r5l
 mov.l @STAMP:16,er6
 cmp.b #1,r5l
 bne 1f
 mov.l er6,er4
 bra 2f
1:
 sub.l er4,er6
 mov.l er6,er4
 bclr #5,@ADCSR:8                ; end the scan
2:
 bclr #7,@ADCSR:8
 rte
