@ The ROM window in groups of 8 words (32 bytes), by load- and
@ store-multiples: on the 16-bit cartridge bus only the first access of each
@ is a first access, the rest sequential, where a load or store per halfword
@ pays a first access for every one and the loop's instructions between.

    .syntax unified
    .arm

@ equal_groups(r0 = flash, r1 = expected, r2 = groups): how many groups, from
@ the first on, read the same at flash as at expected, up to the first group
@ that differs (r2 when none does). Both word-aligned.
    .section .text.equal_groups, "ax"
    .global equal_groups
equal_groups:
    push {r4-r11}
    mov r12, #0
1:  cmp r12, r2
    beq 2f
    ldmia r0!, {r4-r7}
    ldmia r1!, {r8-r11}
    cmp r4, r8
    cmpeq r5, r9
    cmpeq r6, r10
    cmpeq r7, r11
    ldmiaeq r0!, {r4-r7}
    ldmiaeq r1!, {r8-r11}
    cmpeq r4, r8
    cmpeq r5, r9
    cmpeq r6, r10
    cmpeq r7, r11
    addeq r12, r12, #1
    beq 1b
2:  mov r0, r12
    pop {r4-r11}
    bx lr

@ blank_groups(r0 = flash, r1 = groups): how many groups, from the first on,
@ read all ones, up to the first that does not (r1 when all do). Word-aligned.
    .section .text.blank_groups, "ax"
    .global blank_groups
blank_groups:
    push {r4-r9}
    mov r12, #0
1:  cmp r12, r1
    beq 2f
    ldmia r0!, {r2-r9}
    and r2, r2, r3
    and r2, r2, r4
    and r2, r2, r5
    and r2, r2, r6
    and r2, r2, r7
    and r2, r2, r8
    and r2, r2, r9
    cmn r2, #1
    addeq r12, r12, #1
    beq 1b
2:  mov r0, r12
    pop {r4-r9}
    bx lr

@ write_groups(r0 = bus, r1 = data, r2 = groups): stores `groups` groups of 8
@ words from data (word-aligned RAM) to the ROM window from bus on. The bus
@ takes each word as two halfword writes, the low half first, at ascending
@ addresses. Both word-aligned.
@ copy_groups(r0 = to, r1 = from, r2 = groups) is the same copy between any
@ two word-aligned places.
    .section .text.write_groups, "ax"
    .global write_groups
    .global copy_groups
write_groups:
copy_groups:
    push {r4-r6}
1:  subs r2, r2, #1
    bmi 2f
    ldmia r1!, {r3-r6}
    stmia r0!, {r3-r6}
    ldmia r1!, {r3-r6}
    stmia r0!, {r3-r6}
    b 1b
2:  pop {r4-r6}
    bx lr
