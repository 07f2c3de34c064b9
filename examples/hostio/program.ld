/* A program that slotio loads: the whole image in the 256 KB RAM at
 * 0x02000000, started at its first byte. The host I/O library's word loops
 * run from the 32 KB RAM, copied there by start.s. The stack lives in the
 * 32 KB RAM too, below the area the firmware keeps for itself; the heap is the
 * RAM behind the program. */
ENTRY(_start)

MEMORY {
  ram (rwx) : ORIGIN = 0x02000000, LENGTH = 256K
  fast_ram (rwx) : ORIGIN = 0x03000000, LENGTH = 0x7F00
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
  /* In the image behind the data, run in the 32 KB RAM. Past its first 1 KB,
   * which shares a slot of the CPU emulator's address cache with the I/O
   * registers that these loops poll. */
  .fast_ram_code ORIGIN(fast_ram) + 0x400 : ALIGN(4) {
    __fast_ram_code_start = .;
    *(.fast_ram_code .fast_ram_code.*)
    . = ALIGN(4);
    __fast_ram_code_end = .;
  } AT > ram
  __fast_ram_code_load = LOADADDR(.fast_ram_code);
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
  ASSERT(__fast_ram_code_end <= __stack_top - 0x4000, "the code for the 32 KB RAM leaves the stack too little")
}
