@ The start of a cartridge program: the firmware starts it at 0x08000000 in
@ ARM state. The first word branches over the header; the header's bytes at
@ offset 4 are the ones every commercially made cartridge carries there, which
@ the monitor's detection looks for. The rest of the 192-byte header is left
@ zero (what the firmware checks beyond it is not needed here).
        .section .text.header, "ax"
        .arm
        .global _start
_start:
        b       entry
        .byte   0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21
        .byte   0x3D, 0x84, 0x82, 0x0A, 0x84, 0xE4, 0x09, 0xAD
        .space  0xC0 - 20

entry:
        ldr     sp, =0x03007F00
        bl      main
        @ Nothing to wait for: halt (firmware call 2). No interrupt is enabled,
        @ so the program ends here and its picture stays.
halt:
        swi     0x020000
        b       halt
        .ltorg
