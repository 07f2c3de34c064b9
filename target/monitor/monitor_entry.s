@ The monitor's first byte, at 0x03000000 once the loader has moved it there.
    .arm
    .section .text.entry, "ax"
    .global _start
_start:
    msr cpsr_c, #0x12           @ interrupt mode, interrupts not masked
    ldr sp, =0x03007FA0
    msr cpsr_c, #0x1F           @ system mode
    ldr sp, =0x03007F00
    bl command_loop
    b _start
    .ltorg
