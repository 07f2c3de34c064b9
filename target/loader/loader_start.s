@ First instructions of the image, run in ARM state where the image lands.
    .arm
    .section .text.start, "ax"
    .global _start
_start:
    msr cpsr_c, #0x12           @ interrupt mode, interrupts not masked
    ldr sp, =0x03007FA0
    msr cpsr_c, #0x1F           @ system mode, in which everything else runs
    ldr sp, =0x03007F00
    bl loader_main
    b _start
    .ltorg
