@ The data that follows the loader in the image, in image order. The linker
@ places each piece right after the one before, so the loader reaches each by
@ its absolute address in the image as it lies at 0x02000000.
    .section .splash_palette, "a"
    .global splash_palette
splash_palette:
    .incbin "splash_palette.bin"

    .section .splash_tiles, "a"
    .global splash_tiles
splash_tiles:
    .incbin "splash_tiles.bin"

    .section .monitor_code, "a"
    .balign 4
    .global monitor_code_in_image
monitor_code_in_image:
    .incbin "monitor_code.bin"
