@ A program that reports, through the serial port, that it runs and what it
@ finds: a mark, where it runs, the first word of the 32 KB RAM (the monitor's
@ first word while the monitor was there) and the word at 0x02000100. It uses
@ only PC-relative code and absolute I/O addresses, so it runs wherever it is
@ placed, and the address it reports is the one it was started at.
    .arm
    .global _start
_start:
    ldr r4, =0x04000100         @ serial data at +0x20, control at +0x28, mode at +0x34
    mov r0, #0
    strh r0, [r4, #0x34]
    ldr r0, =0x1008
    strh r0, [r4, #0x28]
    ldr r0, =0x600DF00D
    bl send
    adr r0, _start
    bl send
    mov r0, #0x03000000
    ldr r0, [r0]
    bl send
    ldr r0, =0x02000100
    ldr r0, [r0]
    bl send
done:
    b done

send:
    strh r0, [r4, #0x20]
    mov r1, r0, lsr #16
    strh r1, [r4, #0x22]
    mov r1, #0x1000
    strh r1, [r4, #0x28]
    ldr r1, =0x1088
    strh r1, [r4, #0x28]
wait:
    ldrh r1, [r4, #0x28]
    tst r1, #0x80
    bne wait
    bx lr
    .ltorg
