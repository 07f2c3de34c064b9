// Which handler serves a command code, and which shared steps the loop runs
// around it.
#pragma once

#include <stdint.h>

#include "command_record.h"

namespace target {

enum class Framing : uint8_t {
  OWN,              // the handler moves all of its data and its reply
  DATA,             // the handler moves its data and no reply; the link check covers the data
  SAVE_WRITE,       // loop: receive the data into the work buffer; handler; send DONE_WORD,
                    // or WRITE_FAILED_WORD when the handler set save_write_failed
                    // (the link check covers the data)
  SAVE_WRITE_DATA,  // as SAVE_WRITE, but the handler takes its data off the link itself
};

using CommandHandler = void (*)(const CommandRecord&);

struct CommandEntry {
  CommandHandler handler;  // drop_record: nothing serves the code
  Framing framing;
};

CommandEntry command_for(uint32_t code);

}  // namespace target
