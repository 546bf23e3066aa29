/* Links an assembled test or benchmark program: code and data in on-chip RAM from 0xFFF000, the
   vector table (section .vect) at 0x000000 in flash. */
OUTPUT_FORMAT("coff-h8300")
OUTPUT_ARCH(h8300h)
ENTRY(_start)
SECTIONS {
  .vect 0x000000 : { *(.vect) }
  .text 0xFFF000 : { *(.text) *(.data) *(.bss) }
}
