/* Memory map of the ZQ5826 board for C programs.
 *
 * Flash (128 KiB from address 0) holds the vector table, the code, the constants and the initial
 * values of .data. On-chip RAM (0xFFEF20-0xFFFF1F) holds .data, .bss and the stack. The stack
 * starts at the end of the RAM and grows down towards .bss.
 *
 * crt0.s uses the symbols defined here: _data_load, _data_start, _data_end, _bss_start, _bss_end and
 * _stack_top. */
OUTPUT_FORMAT("coff-h8300")
OUTPUT_ARCH(h8300h)
ENTRY(_start)

MEMORY
{
  vectors (rx) : ORIGIN = 0x000000, LENGTH = 0x100
  flash   (rx) : ORIGIN = 0x000100, LENGTH = 0x20000 - 0x100
  ram     (rw) : ORIGIN = 0xFFEF20, LENGTH = 0xFFFF20 - 0xFFEF20
}

/* Room that must stay free below the stack top; the link fails when .data and .bss leave less. */
_stack_size = 0x200;

SECTIONS
{
  .vects : { KEEP(*(.vects)) } > vectors

  .text :
  {
    *(.text)
    *(.text.*)
    *(.rodata)
    *(.rodata.*)
    . = ALIGN(2);
  } > flash

  .data : AT (ADDR(.text) + SIZEOF(.text))
  {
    _data_start = .;
    *(.data)
    *(.data.*)
    . = ALIGN(2);
    _data_end = .;
  } > ram
  _data_load = LOADADDR(.data);

  .bss :
  {
    _bss_start = .;
    *(.bss)
    *(.bss.*)
    *(COMMON)
    . = ALIGN(2);
    _bss_end = .;
  } > ram

  _stack_top = ORIGIN(ram) + LENGTH(ram);
  _assert_ignored = ASSERT((_bss_end + _stack_size <= _stack_top), "zq5826.ld: .data and .bss leave too little room for the stack");
  _assert_ignored = ASSERT((_data_load + SIZEOF(.data) <= 0x20000), "zq5826.ld: the program does not fit in the flash");

  /DISCARD/ : { *(.comment) }
}
