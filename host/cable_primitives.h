// The cable primitives the rest of the tool is built on. Each one writes its
// message to PIPE_MSG and moves the data the message announces; all of them
// block until done. A failed or short pipe transfer ends the run (cable_pipes.h).
//
// Word counts: a message carries a 16-bit count, so a run of more than 65,535
// words goes as several messages of at most 65,535 words each, one after the
// other; the words themselves arrive in order as one run either way.
#pragma once

#include <cstdint>

#include "transport.h"

namespace slotio {

// The words that move `bytes` bytes: (bytes + 3) / 4 on 32-bit values, so up to
// 3 bytes more go through the pipe, and 0xFFFFFFFF (-1) bytes move no word.
constexpr std::uint32_t word_count(std::uint32_t bytes) { return (bytes + 3u) / 4u; }

// Discovery, device and pipes. False when no cable is there.
bool cable_open(Transport& cable);

// The command record; then, when reply_words is not 0, a read of that many
// words into `reply`.
void cable_send_command(Transport& cable, std::uint32_t code, std::uint32_t address, std::uint32_t length,
                        std::uint32_t extra, void* reply, std::uint32_t reply_words);

void cable_read_words(Transport& cable, void* destination, std::uint32_t words);
// The 64-byte form of the read message, used by the ROM read.
void cable_read_words_long(Transport& cable, void* destination, std::uint32_t words);
void cable_write_words(Transport& cable, const void* source, std::uint32_t words);

std::uint32_t cable_read_word(Transport& cable);
void cable_write_word(Transport& cable, std::uint32_t value);

std::uint32_t cable_read_reg(Transport& cable, std::uint8_t index);
// The cable acknowledges a register write with 4 bytes, which are dropped.
void cable_write_reg(Transport& cable, std::uint8_t index, std::uint32_t value);

// One read or write message for `words` (at most 65,535), with no data moved.
void cable_send_read_message(Transport& cable, std::uint32_t words);
void cable_send_write_message(Transport& cable, std::uint32_t words);

}  // namespace slotio
