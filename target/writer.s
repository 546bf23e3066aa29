;-----------------------------------------------------------------------------------------------
; ZQ5826 writer program (loader image), H8/300H advanced mode.
;
; The chip's boot program downloads this code into on-chip RAM, erases the flash memory, sends
; 0xAA and jumps to the first byte. From then on the program owns serial channel 1 (at the bit
; rate the boot program measured), says 'A' 'G', and programs each 34-byte command frame's 32 data
; bytes into flash at consecutive addresses from 0x000000, answering every frame with one byte.
; Every error and the end command halt it for good; only a chip reset starts it again.
;
; Assembled with EXTENDED defined, the same source is the first stage of the extended writer: it
; starts the same way (and sends its channel's setting, SMR1 and BRR1, after 'A' 'G'), programs
; nothing ('W' and 'I' are gone) and has two commands of its own,
; the bit-rate change and the download of the second stage (second_stage.s), at the end of the file.
;
; The routines that the two programs and the second stage share live in the .include files
; (serial.inc, receive_frame.inc, short_wait.inc, program_block.inc, receive_bytes.inc); defs.inc
; holds the register addresses and protocol constants.
;
; Position independence: the boot program may store the code anywhere in RAM, so every branch
; and call is PC-relative (bra/bcc/bsr) and nothing here refers to an address inside the code.
; Only the fixed variables below and the on-chip registers are addressed absolutely.
;
; Stack: 0xFFFF00 downwards. A call pushes a 4-byte return address; calls nest at most two deep
; (command loop -> routine -> short wait), so the stack never grows beyond 8 bytes. No register
; is ever pushed (the first stage pops the one return address it uses to find itself).
;
; No interrupts: the interrupt mask is left as the boot program left it, the SCI interrupt
; enable bits stay 0, and the serial channel is polled.
;
; Timing: all waits are busy loops counted in "counts" of 16 states (1 us at 16 MHz) and rely on
; on-chip RAM fetching an instruction word in 2 states. See short_wait.
;
; Register conventions: arguments and results travel in registers as each routine's header
; says; a routine changes only the registers listed under "clobbers"; er7 is the stack pointer.
;-----------------------------------------------------------------------------------------------

	.h8300h
	.section .text
	.global	_start
	.include "defs.inc"

;--- Variables (fixed on-chip RAM addresses, reached through @aa:16, which sign-extends) --------
PDATA		= 0xFFF700	; 32 bytes: program data, the data bytes of the frame in hand
RDATA		= 0xFFF720	; 32 bytes: reprogram data, written to flash before each pulse
BLKADDR		= 0xFFF740	; 32-bit: flash address of the block being programmed
NEXTADDR	= 0xFFF744	; 32-bit: next write address, +32 after each block programmed
PCOUNT		= 0xFFF748	; 16-bit: number of the program pulse being applied (1..402, 403 failed)
FRAME		= 0xFFF750	; 36 bytes: the frame being received, bytes in order of arrival
STACK_TOP	= 0xFFFF00	; initial stack pointer

.ifdef EXTENDED
POLL_EVERY_PASS	= 1		; receive_frame looks at RDRF on every pass of its wait
IMAGE_SIZE	= 0x300		; the bytes the boot program stored, from _start on
.endif

;===============================================================================================
; Start-up. Entered by the boot program's jump to image offset 0.
;===============================================================================================
_start:
	mov.l	#STACK_TOP,er7		; must stay the first instruction: 7A 07 00 FF FF 00
	sub.l	er0,er0
	mov.l	er0,@NEXTADDR:16	; next write address := 0
	; Let the boot program's 0xAA leave the line before the channel is set up again.
	mov.w	#10,r1
	bsr	long_wait:16		; 10 x 1000 counts, about 10 ms at 16 MHz
	bsr	serial_setup:16
	mov.b	#'A',r0l
	bsr	send_byte:16
	mov.b	#'G',r0l
	bsr	send_byte:16
.ifdef EXTENDED
	; The first stage goes on with the channel's setting, as its rate report answers it, so that
	; the host works out the board's clock without asking for it at 9600 bit/s.
	mov.b	@SMR1:8,r0l
	bsr	send_byte:16
	mov.b	@BRR1:8,r0l
	bsr	send_byte:16
.endif

	.include "command_loop.inc"
	; 'W' and 'I' belong to the writer program; the first stage programs nothing and answers
	; them 'F' like any unknown command.
.ifndef EXTENDED
	cmp.b	#'W',r0l
	beq	cmd_write
	cmp.b	#'I',r0l
	bne	cmd_not_first
	sub.l	er1,er1			; 'I': start again at the first block
	mov.l	er1,@NEXTADDR:16
	bra	cmd_write
cmd_not_first:
.endif
	cmp.b	#'Z',r0l
	beq	halt_with_answer	; 'Z': answer 'Z' (already in r0l) and stop
.ifdef EXTENDED
	bra	ext_dispatch:16
.else
	mov.b	#'F',r0l		; unknown command
	bra	halt_with_answer

cmd_write:
	; A block past the end of the flash memory is refused before anything is written: the
	; addresses beyond it are not flash, and programming pulses must never go there.
	mov.l	@NEXTADDR:16,er1
	cmp.l	#FLASH_END,er1
	bhs	cmd_failed
	mov.l	#FRAME+2,er4		; frame bytes 2..33 -> program data
	mov.l	#PDATA,er5
	mov.b	#BLOCK_LEN,r3l
	bsr	copy:16
	bsr	program_block:16	; er1 = next write address; r0l := 0 ok, 1 failed
	mov.b	r0l,r0l
	bne	cmd_failed
	mov.l	@NEXTADDR:16,er1
	add.l	#BLOCK_LEN,er1
	mov.l	er1,@NEXTADDR:16
	mov.b	#'G',r0l
	bsr	send_byte:16
	bra	cmd_loop
cmd_failed:
	mov.b	#'E',r0l		; the next write address still points at the failed block
.endif

halt_with_answer:
	bsr	send_byte:16		; the channel shifts the answer out while we halt
halt:
	bra	halt			; halted: no reads, no writes, until the chip is reset

;===============================================================================================
; serial_setup: takes over serial channel 1 for polled 8N1 at the rate the boot program set.
;   SCMR1 := 0x00 (normal serial interface, LSB first, no inversion), then SMR1 := 0x00
;   (asynchronous, 8 data bits, no parity, 1 stop bit, clock phi), then SCR1 := 0x30 (transmitter
;   and receiver on, no interrupts, internal clock), in this order. BRR1 is left alone.
;   clobbers: r0l
;===============================================================================================
serial_setup:
	sub.b	r0l,r0l
	mov.b	r0l,@SCMR1:8
	mov.b	r0l,@SMR1:8
	mov.b	#0x30,r0l
	mov.b	r0l,@SCR1:8
	rts

	.include "serial.inc"
	.include "receive_frame.inc"

;===============================================================================================
; long_wait: busy wait of r1 x 1000 counts.
;   in:       r1 = n, 1..65535
;   clobbers: r0, r1 (r1 = 0 on return)
;   timing:   each round is 4 + (16 x 1000 + 10) + 2 + 4 = 16020 states, so n rounds are n x 1000
;             counts plus 20 states per round; the call and the return add about 20 states once.
;===============================================================================================
long_wait:
	mov.w	#1000,r0
	bsr	short_wait:16		; out of d:8 reach
	dec.w	#1,r1
	bne	long_wait
	rts

.ifndef EXTENDED
	.include "program_block.inc"
.else
	.include "short_wait.inc"
	.include "receive_bytes.inc"

;===============================================================================================
; First stage only: two more commands, each a 34-byte frame. A parameter out of range is
; answered 'P' and halts, like every other error.
;
; 'R' bit rate. Data byte 0 = 0: answer 'G', SMR1, BRR1 (the setting the boot program made for
;     the host's handshake rate, from which the host works out the board's clock). Data byte 0 not
;     0: answer 'G' at the present rate, wait until it has left the line (TEND), then set SMR1's
;     clock select from data byte 1 (bits 1-0) and BRR1 from data byte 2 with the channel
;     stopped, wait about one bit time (1000 counts) and start the channel again. The next frame
;     is expected at the new rate.
; 'D' download: data bytes 0-3 load address A, 4-5 length N, 6-7 the CRC-16 of the N bytes, all
;     big-endian. N >= 1 and [A, A + N) inside the second stage's area (STAGE_START..STAGE_END-1)
;     and clear of this program's own image, else 'P' before anything is received. Then exactly
;     N raw bytes follow the frame, each within the receive timeout, into RAM at A. One does not
;     come, or their CRC-16 differs: drain the line, answer 'N' (send it again) and take the next
;     frame; nothing runs. They match: answer 'G' and jump to A.
;===============================================================================================
ext_dispatch:
	cmp.b	#'R',r0l
	beq	ext_rate
	cmp.b	#'D',r0l
	beq	ext_download
	mov.b	#'F',r0l		; unknown command
	bra	ext_halt

; ext_send_g: sends 'G'; ext_send: sends r0l (send_byte out of d:8 reach). clobbers: r0h (and r0l)
ext_send_g:
	mov.b	#'G',r0l
ext_send:
	bra	send_byte:16

ext_bad:
	mov.b	#'P',r0l		; a parameter out of range
ext_halt:
	bra	halt_with_answer:16

; Answers r0l and takes the next frame.
ext_answer_last:
	bsr	ext_send
	bra	cmd_loop:16

ext_rate:
	mov.b	@FRAME+2:16,r0l
	bne	ext_rate_set
	bsr	ext_send_g
	mov.b	@SMR1:8,r0l
	bsr	ext_send
	mov.b	@BRR1:8,r0l
	bra	ext_answer_last
ext_rate_set:
	bsr	ext_send_g
ext_rate_drain:
	btst	#TEND,@SSR1:8		; the answer leaves at the old rate
	beq	ext_rate_drain
	sub.b	r0l,r0l
	mov.b	r0l,@SCR1:8		; transmitter and receiver off while the rate changes
	mov.b	@FRAME+3:16,r0l
	and.b	#0x03,r0l		; 8N1, asynchronous: only the clock select comes from the host
	mov.b	r0l,@SMR1:8
	mov.b	@FRAME+4:16,r0l
	mov.b	r0l,@BRR1:8
	mov.w	#1000,r0
	bsr	short_wait:16		; at least one bit time before the channel runs again
	mov.b	#0x30,r0l
	mov.b	r0l,@SCR1:8
	bra	cmd_loop:16

ext_download:
	mov.l	@FRAME+2:16,er4		; er4 = A
	mov.w	@FRAME+6:16,r5		; r5 = N
	beq	ext_bad
	extu.l	er5
	mov.l	er4,er1
	add.l	er5,er1			; er1 = A + N
	bcs	ext_bad
	cmp.l	#STAGE_START,er4
	blo	ext_bad
	cmp.l	#STAGE_END,er1
	bhi	ext_bad
	bsr	ext_here		; pushes the address of ext_here, found PC-relatively
ext_here:
	mov.l	@er7+,er2
	sub.l	#ext_here-_start,er2	; er2 = where the boot program stored this program
	cmp.l	er2,er1
	bls	ext_load		; A + N <= start of the image: below it
	add.l	#IMAGE_SIZE,er2
	cmp.l	er2,er4
	blo	ext_bad:16		; A < end of the image: over this program's own code
ext_load:
	mov.l	er4,er6			; the CRC runs over the bytes from A on
	mov.w	#0xFFFF,r1
	bsr	receive_bytes:16
	bne	ext_resend		; a byte missing: it is sent again like a damaged one
	mov.w	@FRAME+8:16,r0
	cmp.w	r0,r1
	bne	ext_resend
	bsr	ext_send_g:16
	mov.l	@FRAME+2:16,er4
	jmp	@er4			; the second stage takes over; it sends nothing at its start
ext_resend:
	bsr	drain:16
	mov.b	#'N',r0l
	bra	ext_answer_last:16
.endif

	.end
