@ Start-up of a program that slotio loads: the cable places the image at
@ 0x02000000 and starts it at its first byte, in ARM state. This copies the
@ code that runs from the 32 KB RAM there, clears the zero-initialised data,
@ starts the C library when it is linked in, calls main, and ends the program
@ with what main returned.
        .section .text.start, "ax"
        .arm
        .global _start
_start:
        ldr     sp, =__stack_top
        ldr     r0, =__fast_ram_code_load
        ldr     r1, =__fast_ram_code_start
        ldr     r2, =__fast_ram_code_end
copy_fast_ram_code:
        cmp     r1, r2
        ldrlo   r3, [r0], #4
        strlo   r3, [r1], #4
        blo     copy_fast_ram_code

        ldr     r0, =__bss_start__
        ldr     r1, =__bss_end__
        mov     r2, #0
clear_bss:
        cmp     r0, r1
        strlo   r2, [r0], #4
        blo     clear_bss

        @ Weak: syscalls.c has them, and a program without the C library
        @ does without.
        ldr     r3, =hostio_c_library_start
        cmp     r3, #0
        movne   lr, pc
        bxne    r3

        mov     r0, #0                  @ argc
        mov     r1, #0                  @ argv
        bl      main

        @ The C library's exit flushes its streams first, then ends in _exit.
        ldr     r3, =hostio_c_library_exit
        cmp     r3, #0
        ldreq   r3, =hostio_exit
        bx      r3

        .weak   hostio_c_library_start
        .weak   hostio_c_library_exit

@ The C library's constructor and destructor hooks: nothing to add here.
        .section .text._init, "ax"
        .global _init
        .global _fini
_init:
_fini:
        bx      lr
        .ltorg
