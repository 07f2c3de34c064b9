/* The monitor runs at 0x03000000. Code, constants and variables are one block,
   all of it moved there by the loader's single 16 KB DMA transfer (which also
   gives the variables their starting values), so the block must fit. */
ENTRY(_start)

SECTIONS
{
  . = 0x03000000;
  /* What never changes while the monitor runs: a host compares it with the
     code it carries (monitor_constant.bin) to tell whether the monitor that
     runs is its own build. */
  .monitor : {
    KEEP(*(.text.entry))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  }
  /* Right after it. A section with contents, so that the zeros of .bss are
     part of the image too. */
  .monitor_variables (TYPE = SHT_PROGBITS) : {
    *(.data .data.*)
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
  }
  monitor_end = .;

  /* Past the 16 KB that the loader moves (CRC_TABLE_ADDRESS in memory_map.h):
     the link CRC's table, filled at run time. */
  crc_table_entries = 0x03004000;

  /* Nothing runs before command_loop to fill these in. */
  .init_array : { *(.init_array*) *(.ctors*) }
  ASSERT(SIZEOF(.init_array) == 0, "the monitor cannot have static constructors")

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.ARM.attributes) *(.comment) *(.fini_array*) *(.dtors*) }

  ASSERT(monitor_end - 0x03000000 <= 0x4000, "monitor code does not fit the 16 KB that the loader moves")
}
