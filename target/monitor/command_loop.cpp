/*
 * Serves the host's commands one at a time: a four-word record comes off the link, its code
 * selects a handler and a framing, and the framing decides which shared steps surround the
 * handler. The CRC table is filled before the first receive, because receiving updates the running
 * CRC.
 */
#include "command_loop.h"

#include "command_table.h"
#include "io_registers.h"
#include "link_check.h"
#include "memory_map.h"
#include "monitor_variables.h"
#include "serial_link.h"
#include "tethra_protocol.h"

namespace target {

namespace {

// Save window 4 cycles; ROM wait states 3,1 / 4,4 / 8,8 (the last one is what
// the EEPROM needs); no prefetch.
constexpr uint16_t CARTRIDGE_BUS_TIMING = WAIT_SAVE_WINDOW_4 | WAIT_STATE0_FIRST_3 | WAIT_STATE0_SECOND_1 |
                                          WAIT_STATE1_FIRST_4 | WAIT_STATE1_SECOND_4 | WAIT_STATE2_FIRST_8 |
                                          WAIT_STATE2_SECOND_8 | WAIT_PREFETCH_OFF;

void run_command(const CommandRecord& record) {
  const CommandEntry entry = command_for(record.code);
  if (entry.handler == drop_record) return;  // no reply: the next four words are the next record
  // Starting here keeps the record's own words out of the CRC. For OWN the loop leaves
  // transfer_crc alone, so CMD_TRANSFER_CRC can still report the data command before it.
  if (entry.framing != Framing::OWN) link_crc_start();
  switch (entry.framing) {
    case Framing::OWN:
      entry.handler(record);
      break;
    case Framing::DATA:
      entry.handler(record);
      link_crc_keep();
      break;
    case Framing::SAVE_WRITE:
      // A length of 5 takes 2 whole words off the link and into the buffer.
      serial_receive(words_for_bytes(record.length), work_buffer());
      [[fallthrough]];
    case Framing::SAVE_WRITE_DATA:
      save_write_failed = false;
      entry.handler(record);
      // Kept before the reply, so the status word stays out of the CRC.
      link_crc_keep();
      send_word(save_write_failed ? tethra::WRITE_FAILED_WORD : tethra::DONE_WORD);
      break;
  }
}

}  // namespace

extern "C" void command_loop() {
  IO_WAIT_CONTROL.write(CARTRIDGE_BUS_TIMING);
  crc_table_fill();
  serial_init();
  for (;;) {
    CommandRecord record;
    serial_receive(4, &record);
    run_command(record);
  }
}

}  // namespace target
