/* Vector table at flash address 0, the program from 0x100. */
OUTPUT_FORMAT("coff-h8300")
OUTPUT_ARCH(h8300h)
ENTRY(_start)
SECTIONS
{
  .vects 0x000000 : { *(.vects) }
  .text  0x000100 : { *(.text) }
}
