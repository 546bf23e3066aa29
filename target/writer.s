;-----------------------------------------------------------------------------------------------
; ZQ5826 writer program (loader image), H8/300H advanced mode.
;
; The chip's boot program downloads this code into on-chip RAM, erases the flash memory, sends
; 0xAA and jumps to the first byte. From then on the program owns serial channel 1 (at the bit
; rate the boot program measured), says 'A' 'G', and programs each 34-byte command frame's 32 data
; bytes into flash at consecutive addresses from 0x000000, answering every frame with one byte.
; Every error and the end command halt it for good; only a chip reset starts it again.
;
; Assembled with EXTENDED defined, the same source is the extended writer: 'I' is gone and three
; more commands (bit-rate change, next write address, checksum) come in, at the end of the file.
;
; Position independence: the boot program may store the code anywhere in RAM, so every branch
; and call is PC-relative (bra/bcc/bsr) and nothing here refers to an address inside the code.
; Only the fixed variables below and the on-chip registers are addressed absolutely.
;
; Stack: 0xFFFF00 downwards. A call pushes a 4-byte return address; calls nest at most two deep
; (command loop -> routine -> short wait), so the stack never grows beyond 8 bytes. No register
; is ever pushed.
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

;--- Variables (fixed on-chip RAM addresses, reached through @aa:16, which sign-extends) --------
PDATA		= 0xFFF700	; 32 bytes: program data, the data bytes of the frame in hand
RDATA		= 0xFFF720	; 32 bytes: reprogram data, written to flash before each pulse
BLKADDR		= 0xFFF740	; 32-bit: flash address of the block being programmed
NEXTADDR	= 0xFFF744	; 32-bit: next write address, +32 after each block programmed
PCOUNT		= 0xFFF748	; 16-bit: number of the program pulse being applied (1..402, 403 failed)
FRAME		= 0xFFF750	; 36 bytes: the frame being received, bytes in order of arrival
STACK_TOP	= 0xFFFF00	; initial stack pointer

;--- On-chip registers --------------------------------------------------------------------------
FLMCR1		= 0xFEE030	; flash memory control register 1 (bit instructions through @er6)
SWE		= 6		;   software write enable
PSU		= 4		;   program setup
PV		= 2		;   program-verify mode
P		= 0		;   program pulse
WDT_WRITE	= 0xFFFF8C	; watchdog TCNT/TCSR write address (word writes with a key byte)
WDT_TCNT_PULSE	= 0x5A62	;   key 0x5A: TCNT := 0x62 before a pulse (does not start the timer)
WDT_TCSR_STOP	= 0xA500	;   key 0xA5: TCSR := 0x00 after the pulse (TME 0: the timer stopped)
SMR1		= 0xFFFFB8	; serial mode register, channel 1
BRR1		= 0xFFFFB9	; bit rate register (only the extended writer's 'R' command writes it)
SCR1		= 0xFFFFBA	; serial control register
TDR1		= 0xFFFFBB	; transmit data register
SSR1		= 0xFFFFBC	; serial status register
TDRE		= 7		;   transmit data register empty
RDRF		= 6		;   receive data register full
TEND		= 2		;   transmit end: the last character has left the line
RDR1		= 0xFFFFBD	; receive data register
SCMR1		= 0xFFFFBE	; smart card mode register

;--- Protocol constants -------------------------------------------------------------------------
FRAME_LEN	= 34		; command byte, length byte, 32 data bytes
FRAME_MAX	= 36		; reception always stops at this many bytes
BLOCK_LEN	= 32
FLASH_END	= 0x020000	; first address past the 128 KiB flash memory
RX_POLLS	= 20000		; receive timeout in polls of about 103 counts: 2.06 s at 16 MHz
POLL_WAIT	= 100		; counts waited between two looks at RDRF
POLL_PASSES	= 94		; extended writer: passes of its polling wait (17 states each)
MAX_PULSES	= 402		; program pulses per block before the block fails
SHORT_PULSES	= 4		; pulses 1..4 last 150 counts, later ones 500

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

;===============================================================================================
; Command loop: one frame, one answer. Every answer other than 'G' halts the program.
;===============================================================================================
cmd_loop:
	bsr	receive_frame:16		; r0l := bytes received, 0..36
	mov.b	r0l,r0l
	bne	cmd_got_bytes
	mov.b	#'T',r0l		; not one byte within the timeout
	bra	halt_with_answer
cmd_got_bytes:
	cmp.b	#FRAME_LEN,r0l
	beq	cmd_dispatch
	mov.b	#'L',r0l		; short, long or cut-off frame (the length byte is not judged)
	bra	halt_with_answer
cmd_dispatch:
	mov.b	@FRAME:16,r0l		; command byte
	cmp.b	#'W',r0l
	beq	cmd_write
.ifndef EXTENDED
	; The extended writer has no 'I': starting again at the first block would program cells that
	; already hold data a second time. There 'I' is an unknown command.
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
	bra	ext_dispatch:16		; the extension commands (same size as the two lines below)
.else
	mov.b	#'F',r0l		; unknown command
	bra	halt_with_answer
.endif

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

;===============================================================================================
; send_byte: queues one byte on serial channel 1.
;   Waits for TDRE = 1, writes the byte to TDR1 and writes 0x7F to SSR1, which clears TDRE (read
;   as 1 just before) and leaves every other flag as it is. Does not wait for the byte to leave.
;   in:       r0l = byte
;   clobbers: r0h
;===============================================================================================
send_byte:
	btst	#TDRE,@SSR1:8
	beq	send_byte
	mov.b	r0l,@TDR1:8
	mov.b	#0x7F,r0h
	mov.b	r0h,@SSR1:8
	rts

;===============================================================================================
; byte_ready: looks once at RDRF.
;   out:      r0l = SSR1 AND 0x40; Z flag set when no byte is waiting
;===============================================================================================
byte_ready:
	mov.b	@SSR1:8,r0l
	and.b	#0x40,r0l
	rts

;===============================================================================================
; read_byte: takes the received byte and frees the receive data register.
;   Reads RDR1, reads SSR1 and writes 0xBF to it, which clears RDRF and leaves the other flags.
;   out:      r0l = byte
;   clobbers: r0h
;===============================================================================================
read_byte:
	mov.b	@RDR1:8,r0l
	mov.b	@SSR1:8,r0h
	mov.b	#0xBF,r0h
	mov.b	r0h,@SSR1:8
	rts

;===============================================================================================
; receive_frame: collects one frame into FRAME.
;   Ends at whichever comes first: the count given by the length byte (frame byte 1, compared
;   from the second byte on), the 36th byte, or RX_POLLS polls in a row without a byte. The
;   timeout runs from the last byte received, or from the call when none has come. Each poll
;   costs the look at RDRF plus a short wait of 100 counts: 1649 states (103 counts), so the
;   timeout is 20000 x 1649 = 32.98 million states, 2.06 s at 16 MHz.
;   out:      r0l = number of bytes received, 0..36
;   clobbers: r0, r2, r3, er4
;===============================================================================================
receive_frame:
	sub.b	r2l,r2l			; r2l = count, r2h = expected length
	mov.w	#RX_POLLS,r3		; r3 = polls left
	mov.l	#FRAME,er4		; er4 = where the next byte goes
rx_poll:
	bsr	byte_ready
	bne	rx_byte
.ifdef EXTENDED
	; At the faster bit rates a byte lasts less than one short wait of 100 counts, so RDRF is
	; looked at on every pass of the wait: POLL_PASSES passes of 17 states (1598 states), about
	; as long as the short wait it replaces, so the receive timeout stays at about 2 s.
	mov.w	#POLL_PASSES,r0
rx_wait:
	btst	#RDRF,@SSR1:8
	bne	rx_byte
	dec.w	#1,r0
	bne	rx_wait
.else
	mov.w	#POLL_WAIT,r0
	bsr	short_wait:16		; out of d:8 reach: 2 states more per poll
.endif
	dec.w	#1,r3
	bne	rx_poll
	bra	rx_done			; timed out
rx_byte:
	bsr	read_byte
	mov.b	r0l,@er4
	adds	#1,er4
	mov.w	#RX_POLLS,r3
	inc.b	r2l
	cmp.b	#2,r2l
	blo	rx_poll			; only the command byte so far
	bne	rx_check
	mov.b	r0l,r2h			; second byte: the length byte
rx_check:
	cmp.b	r2h,r2l
	beq	rx_done
	cmp.b	#FRAME_MAX,r2l
	bne	rx_poll
rx_done:
	mov.b	r2l,r0l
	rts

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

;===============================================================================================
; copy: moves r3l bytes from @er4 to @er5, one byte at a time, in ascending address order.
;   Also used to write the reprogram data into the flash memory, where single-byte writes in
;   ascending order are what the flash memory expects.
;   in:       er4 = source, er5 = destination, r3l = count, 1..255
;   out:      er4, er5 past the last byte; r3l = 0
;   clobbers: r0l
;===============================================================================================
copy:
	mov.b	@er4+,r0l
	mov.b	r0l,@er5
	adds	#1,er5
	dec.b	r3l
	bne	copy
	rts

;===============================================================================================
; program_block: programs the 32 bytes of PDATA at flash address er1 and verifies them.
;   The flash memory must be erased there (only 1 bits are turned into 0 bits). After SWE, passes
;   of: write the reprogram data into the block, a pulse framed by program setup, a read-back in
;   program-verify mode, new reprogram data = D OR NOT V for every bit (D program data, V verify
;   read). Around the pulse the watchdog's counter is loaded (TCNT := 0x62) and its control
;   register cleared (TCSR := 0x00); neither write sets TME, which is 0 from reset, so the timer
;   never counts and does not guard the pulse: nothing but this routine ends it. Pulses 1..4 last 150 counts, later ones 500;
;   the block fails after pulse 402. Waits, in counts: 10 after SWE set, 50 after PSU set, the
;   pulse, 10 after P clear, 10 after PSU clear, 4 after PV set, 2 after each dummy write, 4
;   after PV clear. SWE stays 1 for the whole call; SWE, PSU, P and PV are all 0 on return.
;
;   Each wait count goes into r0 before the bit instruction that starts the interval, and the
;   pulse length is chosen before the pass, so between two FLMCR1 changes there is only the
;   wait (16 x n + 8 states with its call), the load of the next count and the parts of the two
;   bit instructions around the register write: 16 x n + 20 to 16 x n + 22 states in all, less
;   than two counts over n. The pulse of 150 counts lasts 2422 states, that of 500, 8022.
;
;   in:       er1 = flash address, a multiple of 32
;   out:      r0l = 0 all 32 bytes verified, 1 still different after the last pulse
;   clobbers: er0, er1, er2, er3, er4, er5, er6
;===============================================================================================
program_block:
	mov.l	er1,@BLKADDR:16
	mov.l	#FLMCR1,er6		; er6 = FLMCR1 for the whole call
	mov.w	#10,r0
	bset	#SWE,@er6
	bsr	short_wait
	mov.l	#PDATA,er4		; reprogram data := program data
	mov.l	#RDATA,er5
	mov.b	#BLOCK_LEN,r3l
	bsr	copy
	mov.w	#1,r0
	mov.w	r0,@PCOUNT:16

pb_pass:
	mov.w	#150,r2			; r2 = this pass's pulse length
	mov.w	@PCOUNT:16,r0
	cmp.w	#SHORT_PULSES,r0
	bls	pb_latch
	mov.w	#500,r2
pb_latch:
	mov.l	#RDATA,er4		; latch the reprogram data into the block
	mov.l	@BLKADDR:16,er5
	mov.b	#BLOCK_LEN,r3l
	bsr	copy
	mov.w	#WDT_TCNT_PULSE,r0	; TCNT := 0x62; the timer stays stopped (TME 0)
	mov.w	r0,@WDT_WRITE:16
	mov.w	#50,r0
	bset	#PSU,@er6
	bsr	short_wait
	mov.w	r2,r0
	bset	#P,@er6			; the pulse
	bsr	short_wait
	mov.w	#10,r0
	bclr	#P,@er6
	bsr	short_wait
	mov.w	#10,r0
	bclr	#PSU,@er6
	bsr	short_wait
	mov.w	#WDT_TCSR_STOP,r0	; TCSR := 0x00: TME stays 0
	mov.w	r0,@WDT_WRITE:16
	bra	pb_verify_mode		; step over short_wait, placed here in d:8 reach of every call

;===============================================================================================
; short_wait: busy wait of r0 counts of 16 states.
;   in:       r0 = n, 1..65535
;   clobbers: r0 (0 on return), flags
;   timing:   from on-chip RAM: bsr d:8 (8) + dec.w (2) + beq (4) + rts (10) = 24 states for the
;             call, the entry and the return, which stand for the first count; then n - 1 passes of
;             5 x nop (10) + dec.w (2) + bne d:8 (4) = 16 states. Total 16 x n + 8 states
;             (16 x n + 10 when called with bsr d:16).
;===============================================================================================
short_wait:
	dec.w	#1,r0
	beq	short_wait_done
short_wait_pass:
	nop
	nop
	nop
	nop
	nop
	dec.w	#1,r0
	bne	short_wait_pass
short_wait_done:
	rts

	; Program-verify: for each of the 16 words, dummy-write 0xFFFF, wait 2, read V, compare with
	; the program data D and store D OR NOT V as the next reprogram word, for every word.
pb_verify_mode:
	mov.l	@BLKADDR:16,er5		; er5 = flash word
	mov.l	#PDATA,er4		; er4 = program data word
	mov.l	#RDATA,er3		; er3 = reprogram data word
	mov.w	#0x1000,r2		; r2h = words left (16), r2l = mismatch seen (0)
	mov.w	#0xFFFF,e1		; e1 = dummy write value
	mov.w	#4,r0
	bset	#PV,@er6
	bsr	short_wait
pb_verify:
	mov.w	#2,r0
	mov.w	e1,@er5			; dummy write selects the word for verify
	bsr	short_wait
	mov.w	@er5,r0			; V
	mov.w	@er4+,r1		; D
	cmp.w	r1,r0
	beq	pb_word_ok
	mov.b	#1,r2l			; a mismatch: another pulse is needed
pb_word_ok:
	not.w	r0
	or.w	r1,r0
	mov.w	r0,@er3			; reprogram word := D OR NOT V
	adds	#2,er3
	adds	#2,er5
	dec.b	r2h
	bne	pb_verify
	mov.w	#4,r0
	bclr	#PV,@er6
	bsr	short_wait

	sub.b	r0l,r0l			; result 0 if every word matched
	mov.b	r2l,r2l
	beq	pb_end
	mov.w	@PCOUNT:16,r0
	inc.w	#1,r0
	mov.w	r0,@PCOUNT:16
	cmp.w	#MAX_PULSES+1,r0
	blo	pb_pass:16		; pulse count 403 after the last pulse failed
	mov.b	#1,r0l
pb_end:
	bclr	#SWE,@er6
	rts

.ifdef EXTENDED
;===============================================================================================
; Extended writer only: three more commands, each a 34-byte frame like 'W'. A parameter out of
; range is answered 'P' and halts, like every other error.
;
; 'R' bit rate. Data byte 0 = 0: answer 'G', SMR1, BRR1 (the setting the boot program made for
;     the host's handshake rate, from which the host works out the board's clock). Data byte 0 not
;     0: answer 'G' at the present rate, wait until it has left the line (TEND), then set SMR1's
;     clock select from data byte 1 (bits 1-0) and BRR1 from data byte 2 with the channel
;     stopped, wait about one bit time (1000 counts) and start the channel again. The next frame
;     is expected at the new rate.
; 'S' set next write address: data bytes 0-3, big-endian, a multiple of 32 below 0x020000 and
;     not below the next write address (the blocks before it may hold data, and a block is
;     programmed only once: 'S' moves forward over blocks left erased, never back). Answer 'G'.
; 'C' checksum: data bytes 0-3 first address, 4-7 length in bytes, big-endian; the range must be
;     non-empty and inside the flash memory. Answer 'G', then the CRC-16 (polynomial 0x1021,
;     initial value 0xFFFF, most significant bit first, no final XOR) of the bytes read back from
;     the flash memory, high byte first.
;
; 'I' is not a command of the extended writer (answered 'F' like any unknown command): it would
; start again at the first block, which already holds data.
;===============================================================================================
ext_dispatch:
	cmp.b	#'R',r0l
	beq	ext_rate
	cmp.b	#'S',r0l
	beq	ext_set_address
	cmp.b	#'C',r0l
	beq	ext_checksum
	mov.b	#'F',r0l		; unknown command
	bra	ext_halt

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

ext_set_address:
	mov.l	@FRAME+2:16,er1
	mov.b	r1l,r0l
	and.b	#BLOCK_LEN-1,r0l
	bne	ext_bad
	cmp.l	#FLASH_END,er1
	bhs	ext_bad
	mov.l	@NEXTADDR:16,er2
	cmp.l	er2,er1
	blo	ext_bad			; back to a block that may hold data: never programmed twice
	mov.l	er1,@NEXTADDR:16
	bra	ext_answer_g

; ext_send_g: sends 'G'; ext_send: sends r0l (send_byte out of d:8 reach). clobbers: r0h (and r0l)
ext_send_g:
	mov.b	#'G',r0l
ext_send:
	bra	send_byte:16

ext_bad:
	mov.b	#'P',r0l		; a parameter out of range
ext_halt:
	bra	halt_with_answer:16

; Answers 'G' (or r0l from ext_answer_last) and takes the next frame.
ext_answer_g:
	mov.b	#'G',r0l
ext_answer_last:
	bsr	ext_send
	bra	cmd_loop:16

; The CRC a byte at a time (x: the byte XOR the CRC's high byte, then XOR itself shifted right by
; 4; new CRC = old CRC << 8 XOR x << 12 XOR x << 5 XOR x): the same value as eight steps of one bit
; with the polynomial 0x1021, in 48 states a byte instead of about 130.
ext_checksum:
	mov.l	@FRAME+2:16,er4		; er4 = address of the next byte
	mov.l	@FRAME+6:16,er5		; er5 = bytes left
	beq	ext_bad
	mov.l	er5,er1
	add.l	er4,er1
	bcs	ext_bad
	cmp.l	#FLASH_END,er1
	bhi	ext_bad
	mov.w	#0xFFFF,r1		; r1 = CRC
ext_crc_byte:
	mov.b	@er4+,r0l
	xor.b	r1h,r0l
	mov.b	r0l,r0h
	shlr.b	r0h
	shlr.b	r0h
	shlr.b	r0h
	shlr.b	r0h
	xor.b	r0h,r0l			; r0l = x
	mov.b	r1l,r1h
	mov.b	r0l,r1l			; CRC << 8 XOR x
	extu.w	r0
	shll.w	r0
	shll.w	r0
	shll.w	r0
	shll.w	r0			; r0 = x << 4, so r0l = (x << 12) >> 8
	xor.b	r0l,r1h			; XOR x << 12
	shll.w	r0
	xor.w	r0,r1			; XOR x << 5
	dec.l	#1,er5
	bne	ext_crc_byte
	bsr	ext_send_g
	mov.b	r1h,r0l
	bsr	ext_send
	mov.b	r1l,r0l
	bra	ext_answer_last
.endif

	.end
