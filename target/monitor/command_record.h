// One command record as it arrives from the host: four words, back to back.
#pragma once

#include <stdint.h>

namespace target {

struct CommandRecord {
  uint32_t code;
  uint32_t address;
  uint32_t length;
  uint32_t extra;
};

// The words that carry a byte count over the link: the last word may carry up
// to three bytes beyond it. Written so that a count near 2^32 cannot wrap.
inline uint32_t words_for_bytes(uint32_t bytes) { return bytes / 4 + (bytes % 4 != 0); }

// The handler of a code that names no command, and of a command that is not
// built yet: the loop recognises it and runs nothing, not even the shared
// framing steps, and sends nothing; the next four words are the next record.
void drop_record(const CommandRecord& record);

}  // namespace target
