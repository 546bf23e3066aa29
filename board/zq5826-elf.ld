/* Memory map of the ZQ5826 board for C and C++ programs, for the ELF toolchain (h8300-elf).
 *
 * Flash (128 KiB from address 0) holds the vector table, the code, the constants and the initial
 * values of .data. On-chip RAM (0xFFEF20-0xFFFF1F) holds .data, .bss and the stack. The stack
 * starts at the end of the RAM and grows down towards .bss.
 *
 * crt0.s uses the symbols defined here: _data_load, _data_start, _data_end, _bss_start, _bss_end,
 * _ctors_start, _ctors_end, _stack_top and the vector handlers' defaults. zq5826.ld is the same
 * map, vector names and symbols for the COFF toolchain (h8300-hms).
 *
 * Each output section is loaded at its physical address (the ELF program header's p_paddr): .data's
 * initial values in flash right after .text, where crt0.s copies them from. */
OUTPUT_FORMAT("elf32-h8300")
OUTPUT_ARCH(h8300h)
ENTRY(_start)

MEMORY
{
  vectors (rx) : ORIGIN = 0x000000, LENGTH = 0x100
  flash   (rx) : ORIGIN = 0x000100, LENGTH = 0x20000 - 0x100
  ram     (rw) : ORIGIN = 0xFFEF20, LENGTH = 0xFFFF20 - 0xFFEF20
}

/* The vector handlers that crt0.s's table names: a program's own definition wins, and a name it does
 * not define stands for the reporting stub of its vector. */
PROVIDE(_nmi_handler = _unhandled_vector_7);      PROVIDE(_trapa0_handler = _unhandled_vector_8);
PROVIDE(_trapa1_handler = _unhandled_vector_9);   PROVIDE(_trapa2_handler = _unhandled_vector_10);
PROVIDE(_trapa3_handler = _unhandled_vector_11);  PROVIDE(_irq0_handler = _unhandled_vector_12);
PROVIDE(_irq1_handler = _unhandled_vector_13);    PROVIDE(_irq2_handler = _unhandled_vector_14);
PROVIDE(_irq3_handler = _unhandled_vector_15);    PROVIDE(_irq4_handler = _unhandled_vector_16);
PROVIDE(_irq5_handler = _unhandled_vector_17);    PROVIDE(_wovi_handler = _unhandled_vector_20);
PROVIDE(_cmi_handler = _unhandled_vector_21);     PROVIDE(_adi_handler = _unhandled_vector_23);
PROVIDE(_imia0_handler = _unhandled_vector_24);   PROVIDE(_imib0_handler = _unhandled_vector_25);
PROVIDE(_ovi0_handler = _unhandled_vector_26);    PROVIDE(_imia1_handler = _unhandled_vector_28);
PROVIDE(_imib1_handler = _unhandled_vector_29);   PROVIDE(_ovi1_handler = _unhandled_vector_30);
PROVIDE(_imia2_handler = _unhandled_vector_32);   PROVIDE(_imib2_handler = _unhandled_vector_33);
PROVIDE(_ovi2_handler = _unhandled_vector_34);    PROVIDE(_cmia0_handler = _unhandled_vector_36);
PROVIDE(_cmib0_handler = _unhandled_vector_37);   PROVIDE(_cmi1_handler = _unhandled_vector_38);
PROVIDE(_tovi01_handler = _unhandled_vector_39);  PROVIDE(_cmia2_handler = _unhandled_vector_40);
PROVIDE(_cmib2_handler = _unhandled_vector_41);   PROVIDE(_cmi3_handler = _unhandled_vector_42);
PROVIDE(_tovi23_handler = _unhandled_vector_43);  PROVIDE(_dend0a_handler = _unhandled_vector_44);
PROVIDE(_dend0b_handler = _unhandled_vector_45);  PROVIDE(_dend1a_handler = _unhandled_vector_46);
PROVIDE(_dend1b_handler = _unhandled_vector_47);  PROVIDE(_eri0_handler = _unhandled_vector_52);
PROVIDE(_rxi0_handler = _unhandled_vector_53);    PROVIDE(_txi0_handler = _unhandled_vector_54);
PROVIDE(_tei0_handler = _unhandled_vector_55);    PROVIDE(_eri1_handler = _unhandled_vector_56);
PROVIDE(_rxi1_handler = _unhandled_vector_57);    PROVIDE(_txi1_handler = _unhandled_vector_58);
PROVIDE(_tei1_handler = _unhandled_vector_59);    PROVIDE(_eri2_handler = _unhandled_vector_60);
PROVIDE(_rxi2_handler = _unhandled_vector_61);    PROVIDE(_txi2_handler = _unhandled_vector_62);
PROVIDE(_tei2_handler = _unhandled_vector_63);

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
    . = ALIGN(4);
    _ctors_start = .;           /* constructors of C++ objects with static storage, for crt0.s */
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    KEEP(*(SORT(.ctors.*)))
    KEEP(*(.ctors))
    _ctors_end = .;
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
  _assert_ignored = ASSERT((_bss_end + _stack_size <= _stack_top), "zq5826-elf.ld: .data and .bss leave too little room for the stack");
  _assert_ignored = ASSERT((_data_load + SIZEOF(.data) <= 0x20000), "zq5826-elf.ld: the program does not fit in the flash");

  /* Unwinding tables and destructors at exit: nothing on the board unwinds or exits. DWARF's own
   * sections (.debug_*) stay, outside the image. */
  /DISCARD/ : { *(.comment) *(.eh_frame) *(.fini_array*) *(.dtors*) *(.note.GNU-stack) }
}
