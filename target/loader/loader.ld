/* The whole image: loader stub at 0x02000000, then the splash palette, the
   splash tiles and the monitor code, with no gaps. */
ENTRY(_start)

SECTIONS
{
  . = 0x02000000;
  .loader : {
    KEEP(*(.text.start))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
  }
  .splash_palette : { KEEP(*(.splash_palette)) }
  .splash_tiles : { KEEP(*(.splash_tiles)) }
  .monitor_code : { KEEP(*(.monitor_code)) }
  image_end = .;

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.ARM.attributes) *(.comment) *(.init_array*) *(.fini_array*) }

  ASSERT(SIZEOF(.splash_palette) == 512, "the splash palette must be 256 colours of 16 bits")
  ASSERT(SIZEOF(.splash_tiles) == 16704, "the splash tiles must be 261 tiles of 64 bytes")
  ASSERT(ADDR(.splash_palette) == ADDR(.loader) + SIZEOF(.loader), "gap after the loader")
  ASSERT(ADDR(.monitor_code) == ADDR(.splash_tiles) + SIZEOF(.splash_tiles), "gap before the monitor code")
}
