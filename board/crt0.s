; Start-up code for C programs on the ZQ5826 board (H8/300H, advanced mode).
;
; The vector table at flash address 0 sends a reset to _start and every other vector to a handler
; named after its source (_irq0_handler, _imia0_handler, _rxi1_handler, ...; the names are listed in
; interrupts.h). A program fills a vector by defining a function of that name; zq5826.ld points
; every name the program leaves undefined at the stub of its vector below, which passes the vector
; number to zq_unhandled_vector (interrupts.c): it reports the vector on serial channel 1 and halts.
; Reserved vectors go to their stubs directly.
;
; _start sets the stack pointer, copies the initial values of .data from flash to RAM, clears .bss,
; runs the C++ constructors of static objects, calls main and, if main returns, stays in a loop.
; Interrupts stay masked (CCR.I = 1 from the reset) until the program unmasks them. The section
; symbols come from the linker script: zq5826.ld for the COFF toolchain (h8300-hms), zq5826-elf.ld
; for the ELF one (h8300-elf).

        .h8300h

; The vector table's section is allocated, read-only data. binutils 2.40's ELF assembler wants that
; said (without flags the table is left out of the image); the COFF assembler of binutils 2.16 knows
; no flag "a" and makes such a section by itself. `.gasversion.` exists from binutils 2.37 on.
        .ifdef  .gasversion.
        .section .vects,"a"
        .else
        .section .vects
        .endif
        .long   _start                  ; 0  reset
        .long   _unhandled_vector_1     ; 1-6 reserved
        .long   _unhandled_vector_2
        .long   _unhandled_vector_3
        .long   _unhandled_vector_4
        .long   _unhandled_vector_5
        .long   _unhandled_vector_6
        .long   _nmi_handler            ; 7  NMI
        .long   _trapa0_handler         ; 8-11 TRAPA #0-#3
        .long   _trapa1_handler
        .long   _trapa2_handler
        .long   _trapa3_handler
        .long   _irq0_handler           ; 12-17 IRQ0-IRQ5
        .long   _irq1_handler
        .long   _irq2_handler
        .long   _irq3_handler
        .long   _irq4_handler
        .long   _irq5_handler
        .long   _unhandled_vector_18    ; 18-19 reserved
        .long   _unhandled_vector_19
        .long   _wovi_handler           ; 20 watchdog interval timer
        .long   _cmi_handler            ; 21 DRAM refresh compare match
        .long   _unhandled_vector_22    ; 22 reserved
        .long   _adi_handler            ; 23 A/D conversion end
        .long   _imia0_handler          ; 24-26 16-bit timer channel 0
        .long   _imib0_handler
        .long   _ovi0_handler
        .long   _unhandled_vector_27    ; 27 reserved
        .long   _imia1_handler          ; 28-30 16-bit timer channel 1
        .long   _imib1_handler
        .long   _ovi1_handler
        .long   _unhandled_vector_31    ; 31 reserved
        .long   _imia2_handler          ; 32-34 16-bit timer channel 2
        .long   _imib2_handler
        .long   _ovi2_handler
        .long   _unhandled_vector_35    ; 35 reserved
        .long   _cmia0_handler          ; 36-39 8-bit timers 0 and 1
        .long   _cmib0_handler
        .long   _cmi1_handler           ;    CMIA1 and CMIB1
        .long   _tovi01_handler         ;    TOVI0 and TOVI1
        .long   _cmia2_handler          ; 40-43 8-bit timers 2 and 3
        .long   _cmib2_handler
        .long   _cmi3_handler           ;    CMIA3 and CMIB3
        .long   _tovi23_handler         ;    TOVI2 and TOVI3
        .long   _dend0a_handler         ; 44-47 DMA controller
        .long   _dend0b_handler
        .long   _dend1a_handler
        .long   _dend1b_handler
        .long   _unhandled_vector_48    ; 48-51 reserved
        .long   _unhandled_vector_49
        .long   _unhandled_vector_50
        .long   _unhandled_vector_51
        .long   _eri0_handler           ; 52-55 serial channel 0
        .long   _rxi0_handler
        .long   _txi0_handler
        .long   _tei0_handler
        .long   _eri1_handler           ; 56-59 serial channel 1
        .long   _rxi1_handler
        .long   _txi1_handler
        .long   _tei1_handler
        .long   _eri2_handler           ; 60-63 serial channel 2
        .long   _rxi2_handler
        .long   _txi2_handler
        .long   _tei2_handler

        .text
        .global _start
_start:
        mov.l   #_stack_top,er7

        ; .data: initial values from flash to RAM, a byte at a time.
        mov.l   #_data_load,er0
        mov.l   #_data_start,er1
        mov.l   #_data_end,er2
copy_data:
        cmp.l   er2,er1
        bhs     data_copied
        mov.b   @er0+,r3l
        mov.b   r3l,@er1
        adds    #1,er1
        bra     copy_data
data_copied:

        ; .bss: zeros.
        mov.l   #_bss_start,er1
        mov.l   #_bss_end,er2
        sub.b   r3l,r3l
clear_bss:
        cmp.l   er2,er1
        bhs     bss_cleared
        mov.b   r3l,@er1
        adds    #1,er1
        bra     clear_bss
bss_cleared:

        ; C++ constructors of objects with static storage (none in C): the table from the linker
        ; script, called in order.
        mov.l   #_ctors_start,er4
call_ctors:
        mov.l   #_ctors_end,er2
        cmp.l   er2,er4
        bhs     ctors_called
        mov.l   @er4,er0
        adds    #4,er4
        mov.l   er4,@-er7
        jsr     @er0
        mov.l   @er7+,er4
        bra     call_ctors
ctors_called:

        jsr     @_main
main_returned:
        bra     main_returned

; One stub per vector: the vector number as zq_unhandled_vector's argument (R0), which never
; returns. Nothing needs saving.
        .irp    n,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63
        .global _unhandled_vector_\n
_unhandled_vector_\n:
        mov.w   #\n,r0
        jmp     @_zq_unhandled_vector
        .endr
