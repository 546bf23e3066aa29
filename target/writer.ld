/* Links the writer program as one block of code. The code is position-independent, so the base
   address only matters to the listing: build_loader.sh links it at two bases and checks that the
   bytes come out the same. The base comes from the command line (-Ttext ADDRESS). */
OUTPUT_FORMAT("coff-h8300")
OUTPUT_ARCH(h8300h)
ENTRY(_start)

SECTIONS
{
  .text 0xFFF300 :
  {
    *(.text)
  }
  /* The program keeps no initialised or zeroed data of its own: its variables live at fixed
     RAM addresses that it sets up itself. Anything landing here is a mistake in writer.s. */
  .data : { *(.data) }
  .bss : { *(.bss) *(COMMON) }
}
