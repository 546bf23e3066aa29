;-----------------------------------------------------------------------------------------------
; ZQ5826 extended writer, second stage, H8/300H advanced mode.
;
; The first stage (writer.s assembled with EXTENDED) downloads this program with its 'D' command
; into on-chip RAM at 0xFFEF20, checks its CRC-16 and jumps to its first byte. It takes the
; serial channel as the first stage left it (the bit rate may have been changed), sends nothing
; at its start and waits for command frames: the usual 34-byte frames (command byte, length byte
; 0x22, 32 data bytes; 'T', 'L' and 'F' as in the writer program), with these commands, all
; numbers big-endian:
;
; 'B' bulk write: data bytes 0-3 start address A, 4-5 byte count N, 6-7 NOT N (one's
;     complement), 8-9 the CRC-16 over data bytes 0-5 followed by the N payload bytes, which
;     follow the frame directly. N and NOT N disagree, a payload byte does not come within about
;     0.1 s of the one before, or the CRC differs: drain the line, answer 'N' (send it again), nothing
;     programmed, take the next frame. N = 0 or N > 3072 (the frame buffer's size) with NOT N
;     agreeing is answered 'P' at once: no payload is taken, as there is none or it would not
;     fit. The other parameters are judged only once the CRC has matched: N not a multiple of
;     32, A not a multiple of 32, A below the next write address (a block is never programmed
;     twice), A + N past the flash memory: 'P' and halt. Then each 32-byte block in order is
;     programmed and verified with program_block, the writer program's own procedure; a block
;     of 32 x 0xFF is left erased. After each block its progress byte: 0x80 + bits 11-5 of its
;     address, so that the line back is never quiet for longer than one block's programming. A
;     block fails: 'E' in place of its progress byte and halt, the next write address at that
;     block. All done: next write address := A + N, answer 'G'.
; 'V' CRC-32 of a range: data bytes 0-3 address, 4-7 length, 8-11 piece size. Length >= 1,
;     the range inside the flash memory, the piece a non-zero multiple of 32, else 'P' and halt.
;     Answer 'G', then for each piece of the range in order (the last may be shorter) its CRC-32
;     (reflected, polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF; "123456789"
;     gives 0xCBF43926), 4 bytes, high byte first, each sent as soon as it is computed. Before
;     the 'G' it builds its two CRC tables in the frame buffer (about 77,000 states, 5 ms at
;     16 MHz); then 28 states a byte.
; 'Z' end: answer 'Z' and halt.
; Every answer but 'G' and 'N' halts the program until the chip is reset.
;
; RAM (this program is linked at 0xFFEF20 and refers to its own variables by their absolute
; addresses):
;   0xFFEF20-0xFFF2DF  code (build_loader.sh checks that it ends below the reprogram data)
;   0xFFF2E0-0xFFF2FF  reprogram data (32 bytes)
;   0xFFF2F8-0xFFF31B  command frame (36 bytes). Its bytes 2-7 (a 'B' frame's A and N) lie just
;                      below the frame buffer, so that the CRC runs over them and the payload in
;                      one pass; the payload then overwrites the frame's bytes 8 on, and the
;                      reprogram data its first 8 bytes once A and N have been taken over.
;   0xFFF300-0xFFFEFF  frame buffer, 3072 bytes (over the first stage, which is no longer needed).
;                      Its first block is also the program data: each block is copied there in
;                      turn, after the blocks before it have been programmed. 'V' builds its CRC
;                      tables in it each time (0xFFF400-0xFFF7FF T1, 0xFFF800-0xFFFBFF T0), as
;                      nothing is kept there from one command to the next.
;   0xFFFF00-0xFFFF0F  variables (below)
;   0xFFFF10-0xFFFF1F  stack (the stack pointer starts at 0xFFFF20, the end of the on-chip RAM):
;                      12 bytes at most, 'B' keeps A + N there over program_block, which calls
;                      short_wait
;
; No interrupts; the serial channel is polled, on every pass of each wait, so that bytes at
; 500000 bit/s (320 states each) are not overrun, also while a payload comes in.
;-----------------------------------------------------------------------------------------------

	.h8300h
	.section .text
	.global	_start
	.include "defs.inc"

;--- Variables (reached through @aa:16, which sign-extends) -------------------------------------
BLKADDR		= 0xFFFF00	; 32-bit: flash address of the block being programmed
NEXTADDR	= 0xFFFF04	; 32-bit: next write address
BULK_SRC	= 0xFFFF08	; 32-bit: 'B': the next block's bytes in the frame buffer
PCOUNT		= 0xFFFF0C	; 16-bit: number of the program pulse being applied
STACK_TOP	= 0xFFFF20	; the end of the on-chip RAM: 16 bytes of stack below it
RDATA		= 0xFFF2E0	; 32 bytes: reprogram data (program_block.inc)
FRAME		= 0xFFF2F8	; 36 bytes: the command frame being received
PDATA		= STAGE_BUFFER	; 32 bytes: program data, the block in hand (program_block.inc)
	.global	CODE_END	; build_loader.sh reads it from the symbol table
CODE_END	= RDATA		; the code ends below the reprogram data

MAX_FRAME	= STAGE_BUFFER_END-STAGE_BUFFER	; 3072 payload bytes
POLL_EVERY_PASS	= 1		; receive_frame looks at RDRF on every pass of its wait
RCV_GAP_POLLS	= 1000		; a payload byte more than about 0.1 s after the one before is lost
LATCH_PDATA_FIRST = 1		; program_block's first pass latches PDATA (no copy to RDATA)
CRC32_POLY	= 0xEDB88320
CRC_T1		= 0xFFF400	; 'V': 256 x 32 bits in the frame buffer, T1[i] at CRC_T1 + 4 x i; on a
CRC_T0		= 0xFFF800	;   1 KiB boundary, so that (high byte, i) shifted left twice is the address

;===============================================================================================
; Start-up. Entered by the first stage's jump after the download.
;===============================================================================================
_start:
	mov.l	#STACK_TOP,er7
	sub.l	er0,er0
	mov.l	er0,@NEXTADDR:16	; next write address := 0

	.include "command_loop.inc"
	cmp.b	#'B',r0l
	beq	cmd_bulk
	cmp.b	#'V',r0l
	beq	cmd_verify:16
	cmp.b	#'Z',r0l
	beq	halt_with_answer	; 'Z': answer 'Z' (already in r0l) and stop
	mov.b	#'F',r0l		; unknown command
	bra	halt_with_answer

; The answers: 'N' after draining the line, and 'G', take the next frame; the others halt.
resend:
	bsr	drain:16
	mov.b	#'N',r0l
answer_and_loop:
	bsr	send_byte:16
	bra	cmd_loop
bad_parameter:
	mov.b	#'P',r0l		; a parameter out of range
halt_with_answer:
	bsr	send_byte:16		; the channel shifts the answer out while we halt
halt:
	bra	halt			; halted: no reads, no writes, until the chip is reset

;--- 'B' ----------------------------------------------------------------------------------------
; Between the frame's last byte and the payload's first there is no gap on the line: the first
; payload byte must be read within two byte times, so little comes before the reception.
cmd_bulk:
	mov.l	#FRAME+2,er6		; the CRC runs from A and N on into the payload
	mov.l	er6,er3
	adds	#4,er3
	mov.w	@er3+,r5		; r5 = N
	mov.l	er3,er4			; the payload goes to the frame buffer, which starts here
	mov.w	@er3+,r0
	not.w	r0
	cmp.w	r0,r5
	bne	resend			; N and NOT N disagree: a damaged header
	mov.w	r5,e2			; N, kept over receive_bytes
	dec.w	#1,r0			; r0 = N - 1
	cmp.w	#MAX_FRAME-1,r0
	bhi	bad_parameter		; N = 0 or N > 3072: no payload taken
	mov.w	@er3,e5			; the CRC field, before the payload overwrites it
	mov.w	#0xFFFF,r1
	bsr	receive_bytes:16
	bne	resend			; a payload byte missing
	cmp.w	e5,r1
	bne	resend
	; The frame came as the host sent it: now its parameters.
	mov.l	@FRAME+2:16,er1		; er1 = A
	mov.w	e2,r5			; r5 = N
	mov.b	r5l,r0l
	or.b	r1l,r0l
	and.b	#BLOCK_LEN-1,r0l
	bne	bad_parameter		; A or N not a multiple of 32
	mov.l	@NEXTADDR:16,er0
	cmp.l	er0,er1
	blo	bad_parameter		; below the next write address: never programmed twice
	extu.l	er5
	sub.l	er5,er4			; er4 = the frame buffer (receive_bytes left it past the payload)
	add.l	er1,er5			; er5 = A + N
	bcs	bad_parameter
	cmp.l	#FLASH_END,er5
	bhi	bad_parameter
	mov.l	er1,@NEXTADDR:16	; the blocks before A stay erased
bulk_block:				; er4 = the block's bytes, NEXTADDR = its address, er5 = A + N
	mov.l	er5,@-er7		; kept over program_block, which uses every register
	mov.l	#PDATA,er5		; the block -> program data (the first block's place), its
	mov.w	#0xFFFF,r1		; 16 words ANDed on the way: 0xFFFF for a blank block
	mov.b	#BLOCK_LEN/2,r3l
bulk_copy:
	mov.w	@er4+,r2
	mov.w	r2,@er5
	adds	#2,er5
	and.w	r2,r1
	dec.b	r3l
	bne	bulk_copy
	mov.l	er4,@BULK_SRC:16	; the next block's bytes
	not.w	r1
	beq	bulk_next		; blank: left erased, no pulse
	mov.l	@NEXTADDR:16,er1
	bsr	program_block:16	; r0l := 0 ok, 1 failed
	mov.b	r0l,r0l
	bne	bulk_failed
bulk_next:
	mov.l	@er7+,er5
	mov.l	@NEXTADDR:16,er1
	mov.w	r1,r0			; the block's progress byte: 0x80 + bits 11-5 of its address
	shll.w	r0
	shll.w	r0
	shll.w	r0
	mov.b	r0h,r0l
	bset	#7,r0l
	bsr	send_byte:16
	add.l	#BLOCK_LEN,er1
	mov.l	er1,@NEXTADDR:16
	mov.l	@BULK_SRC:16,er4
	cmp.l	er5,er1
	bne	bulk_block
	mov.b	#'G',r0l
	bra	answer_and_loop:16
bulk_failed:
	mov.b	#'E',r0l		; the next write address stays at the failed block
	bra	halt_with_answer:16

;--- 'V' ----------------------------------------------------------------------------------------
; The CRC runs over two bytes a step with two tables that each 'V' builds in the frame buffer
; (which holds nothing between commands): T0[i], the CRC register after eight steps of one bit
; from i (the usual byte table), and T1[i], after sixteen (i followed by a zero byte). With i0 and
; i1 the register's two low bytes XORed with the two data bytes,
;   crc := (crc >> 16) XOR T1[i0] XOR T0[i1]
; 56 states for two bytes, 28 a byte (the bit-by-bit CRC took 92); a piece of an odd length takes
; its first byte one bit at a time. Building the tables, 512 x crc_bits, takes about 77,000
; states (5 ms at 16 MHz) before the 'G'. The tables overwrite whatever a 'B' left in the buffer,
; and a 'B' after a 'V' overwrites the tables: a table is never used across commands.

; crc_bits: eight steps of one bit of the CRC register er1. Clobbers r0l.
crc_bits:
	mov.b	#8,r0l
crc_bit:
	shlr.l	er1
	bcc	crc_bit_next
	xor.l	#CRC32_POLY,er1
crc_bit_next:
	dec.b	r0l
	bne	crc_bit
	rts

verify_bad:
	bra	bad_parameter:16
cmd_verify:
	mov.l	#FRAME+2,er5
	mov.l	@er5+,er4		; er4 = address
	mov.l	@er5+,er3		; er3 = length
	beq	verify_bad
	mov.l	@er5,er2		; er2 = piece size
	beq	verify_bad
	mov.b	r2l,r0l
	and.b	#BLOCK_LEN-1,r0l
	bne	verify_bad
	add.l	er4,er3			; er3 = the range's end
	bcs	verify_bad
	cmp.l	#FLASH_END,er3
	bhi	verify_bad
	; The tables, from their last entries down. er5 stays in 0xFFxxxx (e5 0x00FF, as the frame's
	; address left it) for the lookups, which set only r5.
	mov.w	#(CRC_T0+0x400)&0xFFFF,r5
	sub.l	er6,er6			; r6l = i, the rest of er6 0
crc_table:
	dec.b	r6l
	mov.l	er6,er1
	bsr	crc_bits
	mov.l	er1,@-er5		; T0[i]
	bsr	crc_bits
	mov.l	er1,@(CRC_T1-CRC_T0,er5)	; T1[i], which is 0 only for i = 0, the last one
	bne	crc_table
	mov.b	#'G',r0l
	bsr	send_byte:16
verify_piece:				; er4 = the next piece, er3 = the range's end, er2 = piece size
	mov.l	er3,er6
	sub.l	er4,er6			; er6 = bytes left
	cmp.l	er2,er6
	bls	verify_last		; what is left fits in this piece
	mov.l	er2,er6
verify_last:
	sub.l	er1,er1
	not.l	er1			; er1 = CRC register, 0xFFFFFFFF
	shlr.l	er6			; er6 = byte pairs; C: an odd length
	bcc	crc_count
	mov.b	@er4+,r0l
	xor.b	r0l,r1l
	bsr	crc_bits
	bra	crc_count
crc_pair:				; 56 states, 28 a byte
	mov.b	@er4+,r5l
	xor.b	r1l,r5l			; i0
	mov.b	#(CRC_T1&0xFFFF)>>10,r5h
	shll.w	r5
	shll.w	r5			; er5 = CRC_T1 + 4 x i0
	mov.l	@er5,er0
	xor.w	e1,r0			; T1[i0] XOR crc >> 16
	mov.b	@er4+,r5l
	xor.b	r1h,r5l			; i1
	mov.b	#(CRC_T0&0xFFFF)>>10,r5h
	shll.w	r5
	shll.w	r5			; er5 = CRC_T0 + 4 x i1
	mov.l	@er5,er1
	xor.l	er0,er1
crc_count:
	dec.l	#1,er6
	bpl	crc_pair
	not.l	er1
	mov.w	e1,r6			; the CRC, high byte first
	bsr	send_word
	mov.w	r1,r6
	bsr	send_word
	cmp.l	er3,er4
	bne	verify_piece
	bra	cmd_loop:16

; send_word: sends r6, high byte first. Clobbers r0.
send_word:
	mov.b	r6h,r0l
	bsr	send_byte
	mov.b	r6l,r0l
	bra	send_byte

	.include "serial.inc"
	.include "receive_frame.inc"
	.include "receive_bytes.inc"
	.include "program_block.inc"

	.end
