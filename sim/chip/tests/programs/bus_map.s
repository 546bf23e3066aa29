; The memory map: both ends of on-chip RAM, an unmapped byte below it (read twice, logged once),
; registers of modules that are not modelled (their reset values, a value written reads back), an
; absent module, a hole in the I/O area, and a word across a modelled and an unmodelled register.
; The test checks the log lines.
 .h8300h
 .include "check.inc"
 .include "board.inc"
 VECTORS bad, bad, bad, bad, bad, bad, bad, bad

 mov.b #0x5a,r0l
 mov.b r0l,@0xffef20:24
 mov.b r0l,@0xffff1f:24
 mov.b @0xffef20:24,r1l
 EXPECT_B r1l,0x5a,1
 mov.b @0xffff1f:24,r1l
 EXPECT_B r1l,0x5a,2
 mov.b @0xffef1f:24,r1l
 EXPECT_B r1l,0xff,3
 mov.b @0xffef1f:24,r1l
 mov.b @0xffffa0:16,r1l
 EXPECT_B r1l,0x00,4             ; a TPC register
 mov.w @0xffff9c:16,r1
 EXPECT_W r1,0x0000,5            ; DADR0, DADR1
 mov.b r0l,@0xfee020:24          ; ABWCR keeps what is written
 mov.b @0xfee020:24,r1l
 EXPECT_B r1l,0x5a,6
 mov.b r0l,@0xffffc0:16          ; SMR2: no serial channel 2
 mov.b @0xfee017:24,r1l          ; no register
 EXPECT_B r1l,0xff,7
 mov.w @0xfee012:24,r1           ; SYSCR (modelled) and BRCR (not): each byte from its own
 EXPECT_W r1,0x0900,8
 PASS

bad:
 mov.b #99,r6l
 mov.b r6l,@0xf0:8
