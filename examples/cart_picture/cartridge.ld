/* A cartridge program: code and constants in the ROM from 0x08000000, the
 * header first. It keeps no variables in RAM (no .data or .bss), so nothing
 * has to be copied or cleared before main. */
ENTRY(_start)

MEMORY {
  rom (rx) : ORIGIN = 0x08000000, LENGTH = 32M
}

SECTIONS {
  .text : {
    KEEP(*(.text.header))
    *(.text .text.* .glue_7 .glue_7t .vfp11_veneer .v4_bx)
  } > rom
  .rodata : { *(.rodata .rodata.*) } > rom
  .data : { *(.data .data.*) } > rom
  .bss : { *(.bss .bss.* COMMON) } > rom
  ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "a cartridge program here keeps no variables")
  /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .comment) }
}
