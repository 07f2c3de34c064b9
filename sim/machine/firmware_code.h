// The firmware's own code that the machine runs on the CPU: the IRQ vector
// and handler, and the interrupt waits (which must return into a loop that an
// interrupt handler can run in the middle of). The other calls are done
// natively (firmware_calls.cpp). Placed in the firmware area at power-on.
#pragma once

#include <cstdint>

namespace tethrasim {

inline constexpr uint32_t FIRMWARE_IRQ_VECTOR = 0x18;
inline constexpr uint32_t FIRMWARE_IRQ_HANDLER = 0x128;
// IntrWait (r0 discard old flags, r1 the flags to wait for) and
// VBlankIntrWait, entered in supervisor mode like an SWI, with LR_svc and
// SPSR_svc of the caller; they return with `movs pc, lr`.
inline constexpr uint32_t FIRMWARE_VBLANK_INTR_WAIT = 0x140;
inline constexpr uint32_t FIRMWARE_INTR_WAIT = 0x148;

// The word at the IRQ vector: b 0x128.
inline constexpr uint32_t FIRMWARE_IRQ_VECTOR_WORD = 0xEA000042;
// From 0x128 on.
inline constexpr uint32_t FIRMWARE_HANDLER_CODE[] = {
    0xE92D500F,  // 128 stmfd sp!, {r0-r3, r12, lr}
    0xE3A00301,  // 12C mov r0, #0x04000000
    0xE28FE000,  // 130 add lr, pc, #0           @ returns to 0x138
    0xE510F004,  // 134 ldr pc, [r0, #-4]        @ the handler at 0x03FFFFFC
    0xE8BD500F,  // 138 ldmfd sp!, {r0-r3, r12, lr}
    0xE25EF004,  // 13C subs pc, lr, #4
    // VBlankIntrWait
    0xE3A00001,  // 140 mov r0, #1
    0xE3A01001,  // 144 mov r1, #1
    // IntrWait
    0xE92D500C,  // 148 stmfd sp!, {r2, r3, r12, lr}
    0xE3A0C301,  // 14C mov r12, #0x04000000
    0xE28C3C02,  // 150 add r3, r12, #0x200      @ IE
    0xE3A02001,  // 154 mov r2, #1
    0xE1C320B8,  // 158 strh r2, [r3, #8]        @ IME = 1
    0xE3500000,  // 15C cmp r0, #0
    0x151C2008,  // 160 ldrne r2, [r12, #-8]     @ the flags at 0x03FFFFF8
    0x11C22001,  // 164 bicne r2, r2, r1         @ old ones discarded
    0x150C2008,  // 168 strne r2, [r12, #-8]
    0xE14F2000,  // 16C mrs r2, spsr
    0xE2022080,  // 170 and r2, r2, #0x80
    0xE3822013,  // 174 orr r2, r2, #0x13
    0xE121F002,  // 178 msr cpsr_c, r2           @ interrupts as the caller had them
    0xE51C2008,  // 17C ldr r2, [r12, #-8]
    0xE0120001,  // 180 ands r0, r2, r1
    0x05C30101,  // 184 streqb r0, [r3, #0x101]  @ HALTCNT: halt until an interrupt
    0x0AFFFFFB,  // 188 beq 0x17C
    0xE321F093,  // 18C msr cpsr_c, #0x93        @ no interrupt between the read and the write
    0xE51C2008,  // 190 ldr r2, [r12, #-8]
    0xE1C22001,  // 194 bic r2, r2, r1           @ the flags waited for are taken
    0xE50C2008,  // 198 str r2, [r12, #-8]
    0xE8BD500C,  // 19C ldmfd sp!, {r2, r3, r12, lr}
    0xE1B0F00E,  // 1A0 movs pc, lr
};
inline constexpr uint32_t FIRMWARE_CODE_END = FIRMWARE_IRQ_HANDLER + sizeof FIRMWARE_HANDLER_CODE;

// True where the firmware area holds code of the machine's (the rest of the
// area is not modelled: a jump there stops the target).
inline bool is_firmware_code(uint32_t address) {
  return (address >= FIRMWARE_IRQ_VECTOR && address < FIRMWARE_IRQ_VECTOR + 4) ||
         (address >= FIRMWARE_IRQ_HANDLER && address < FIRMWARE_CODE_END);
}

}  // namespace tethrasim
