; Data transfer: MOV.B/W/L in every addressing mode, PUSH/POP, EEPMOV.B/W.
 .h8300h
 .include "check.inc"
 .equ buf, 0xfff800
 .equ dst, 0xfff900
 .section .text
 .global _start
_start:
 mov.l #0xfffe00,er7
 ; immediates and registers: N/Z from the value, V cleared
 orc #0x02,ccr
 mov.b #0x80,r0l
 EXPECT_CCR 0x0e,0x08,1
 mov.w #0x1234,e0
 mov.l er0,er1
 EXPECT_L er1,0x12340080,2
 mov.b r1l,r2h
 mov.w #0,r2
 EXPECT_CCR 0x0e,0x04,3
 mov.w e1,r2
 EXPECT_W r2,0x1234,4
 mov.b r1l,r2h
 EXPECT_W r2,0x8034,5
 ; register indirect and displacements
 mov.l #buf,er2
 mov.l #0xdeadbeef,er3
 mov.l er3,@er2
 mov.b @er2,r4l
 EXPECT_B r4l,0xde,6
 mov.w @(2:16,er2),r4
 EXPECT_W r4,0xbeef,7
 mov.b @(3:24,er2),r4h
 EXPECT_B r4h,0xef,8
 mov.l #buf+0x100,er5
 mov.w r4,@(-0x100:16,er5)
 mov.w @er2,r6
 EXPECT_W r6,0xefef,9
 mov.l #0x11223344,er3
 mov.l er3,@(4:24,er2)
 mov.l @(4:16,er2),er4
 EXPECT_L er4,0x11223344,10
 mov.b r3l,@(-1:24,er5)
 mov.b @(0xff:16,er2),r4l
 EXPECT_B r4l,0x44,11
 ; post-increment and pre-decrement by the operand size
 mov.l #buf,er2
 mov.b @er2+,r4l
 EXPECT_L er2,buf+1,12
 mov.l #buf+2,er2
 mov.w @er2+,r4
 mov.l @er2+,er5
 EXPECT_L er2,buf+8,13
 EXPECT_L er5,0x11223344,14
 mov.w r4,@-er2
 EXPECT_L er2,buf+6,15
 mov.l er4,@-er2
 EXPECT_L er2,buf+2,16
 mov.l @er2,er3
 EXPECT_L er3,0x1122beef,17
 ; absolute addresses: 8-bit (0xFFFF00-), 16-bit sign-extended, 24-bit
 mov.b #0x5a,r0h
 mov.b r0h,@0x00:8
 mov.b @0xffff00:24,r1h
 EXPECT_B r1h,0x5a,18
 mov.w #0xa55a,r0
 mov.w r0,@0xf800:16
 mov.w @buf:24,r1
 EXPECT_W r1,0xa55a,19
 mov.l #0xcafef00d,er0
 mov.l er0,@buf:24
 mov.l @0xf800:16,er1
 EXPECT_L er1,0xcafef00d,20
 mov.b @0x00:8,r1l
 EXPECT_B r1l,0x5a,21
 ; push and pop
 mov.l #0xfffe00,er7
 mov.w #0x1111,r0
 mov.l #0x22223333,er1
 push.w r0
 push.l er1
 EXPECT_L er7,0xfffdfa,22
 pop.l er2
 pop.w r3
 EXPECT_L er2,0x22223333,23
 EXPECT_W r3,0x1111,24
 EXPECT_L er7,0xfffe00,25
 ; EEPMOV.B: R4L bytes from @ER5 to @ER6, both pointers advanced, R4L counted down
 mov.l #buf,er5
 mov.l #0x01020304,er0
 mov.l er0,@er5
 mov.l #dst,er6
 mov.b #3,r4l
 eepmov.b
 EXPECT_B r4l,0,26
 EXPECT_L er5,buf+3,27
 EXPECT_L er6,dst+3,28
 mov.l @dst:24,er0
 and.l #0xffffff00,er0
 EXPECT_L er0,0x01020300,29
 ; EEPMOV.W: R4 bytes; with R4 = 0 nothing moves
 mov.l #buf,er5
 mov.l #dst+0x10,er6
 mov.w #0,r4
 eepmov.w
 EXPECT_L er5,buf,30
 mov.w #4,r4
 eepmov.w
 EXPECT_W r4,0,31
 mov.l @dst+0x10:24,er0
 EXPECT_L er0,0x01020304,32
 PASS
