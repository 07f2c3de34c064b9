@ firmware_restart(r0 = RAM reset flags): RAM reset, then soft restart.
@
@ The RAM reset clears the 32 KB RAM but its last 0x200 bytes, and the monitor
@ runs from that RAM: code that followed the first call would be gone by the
@ time the call returns. So the two calls run from a copy placed at 0x03007E00,
@ which the reset keeps; the stack, reset to 0x03007F00 here, is not used again.
    .arm
    .section .text.firmware_restart, "ax"
    .global firmware_restart
firmware_restart:
    ldr r1, =0x03007E00
    adr r2, restart_calls
    ldmia r2, {r2, r3}
    stmia r1, {r2, r3}
    ldr sp, =0x03007F00
    bx r1
restart_calls:
    swi 0x10000                 @ function 1: RAM and register reset by r0
    swi 0                       @ function 0: soft restart by the restart source flag
    .ltorg
