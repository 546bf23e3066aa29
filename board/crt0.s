; Start-up code for C programs on the ZQ5826 board (H8/300H, advanced mode).
;
; The vector table at flash address 0 sends a reset to _start and every other exception to
; _unexpected, a loop that keeps the board still instead of jumping into erased flash. _start sets the
; stack pointer, copies the initial values of .data from flash to RAM, clears .bss, calls main and,
; if main returns, stays in a loop. The section symbols come from zq5826.ld.

        .h8300h

VECTORS = 64                    ; 64 entries of 4 bytes fill 0x000000-0x0000FF

        .section .vects
        .long   _start          ; vector 0: reset
        .rept   VECTORS - 1
        .long   _unexpected
        .endr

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

        jsr     @_main
main_returned:
        bra     main_returned

_unexpected:
        bra     _unexpected
