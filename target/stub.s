@ Placeholder image until the monitor lands: spins at its first instruction.
    .arm
    .global _start
_start:
    b _start
