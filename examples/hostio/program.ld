/* A program that slotio loads: the whole image in the 256 KB RAM at
 * 0x02000000, started at its first byte. The stack lives in the 32 KB RAM,
 * below the area the firmware keeps for itself; the heap is the RAM behind the
 * program. */
ENTRY(_start)

MEMORY {
  ram (rwx) : ORIGIN = 0x02000000, LENGTH = 256K
  fast_ram (rw) : ORIGIN = 0x03000000, LENGTH = 0x7F00
}

__stack_top = ORIGIN(fast_ram) + LENGTH(fast_ram);
__heap_end = ORIGIN(ram) + LENGTH(ram);

SECTIONS {
  .text : {
    KEEP(*(.text.start))
    /* The code that moves words polls the I/O registers, whose first 1 KB
     * shares a slot of the CPU emulator's address cache with the first 1 KB of
     * this RAM: code there would refill it on every access. */
    . = ALIGN(0x400);
    *(.text .text.* .gnu.linkonce.t.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    KEEP(*(.init)) KEEP(*(.fini))
  } > ram
  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) } > ram
  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > ram
  .ARM.exidx : {
    __exidx_start = .;
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    __exidx_end = .;
  } > ram
  .init_array : ALIGN(4) {
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    __fini_array_start = .;
    KEEP(*(SORT(.fini_array.*)))
    KEEP(*(.fini_array))
    __fini_array_end = .;
  } > ram
  .data : ALIGN(4) { *(.data .data.* .gnu.linkonce.d.*) . = ALIGN(4); } > ram
  /* Not in the image: start.s clears it. */
  .bss (NOLOAD) : ALIGN(4) {
    __bss_start__ = .;
    *(.bss .bss.* .gnu.linkonce.b.* COMMON)
    . = ALIGN(4);
    __bss_end__ = .;
  } > ram
  end = .;
  __heap_start = .;
  ASSERT(__bss_end__ <= __heap_end, "the program does not fit the 256 KB RAM")
}
