/* Reset vector at 0, code at 0x100, a text table at 0x400 behind a gap. */
OUTPUT_FORMAT("coff-h8300")
OUTPUT_ARCH(h8300h)
ENTRY(_start)
SECTIONS
{
  .vects  0x000000 : { *(.vects) }
  .text   0x000100 : { *(.text) }
  .rodata 0x000400 : { *(.rodata) }
}
