/* Test programs for the board: one position-independent code section from address 0, turned into
   a raw image that the boot program stores wherever its load address says. */
OUTPUT_FORMAT("coff-h8300")
OUTPUT_ARCH(h8300h)
ENTRY(start)
SECTIONS
{
  .text 0x000000 : { *(.text) }
}
