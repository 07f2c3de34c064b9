#include "bring_up.h"

#include "cable_pipes.h"
#include "cable_primitives.h"
#include "console.h"
#include "pause.h"
#include "run_end.h"
#include "tethra_protocol.h"

namespace slotio {

using namespace tethra;

namespace {

// Words that an earlier run left unread wait in PIPE_IN ahead of the sync
// register's reply. One read of the register, then dropping words until its
// SYNC_WORD arrives, leaves PIPE_IN exactly in step however many there were.
// (Reading the register again after each drop would queue a fresh reply per
// pass and leave the surplus replies behind whenever more than one word was
// stale, putting every later reply one or more words out of step.)
void resynchronise(Transport& cable) {
  cable_write_reg(cable, REG_SYNC, SYNC_WORD);
  std::uint32_t value = cable_read_reg(cable, REG_SYNC);
  unsigned drops = 0;
  while (value != SYNC_WORD) {
    if (drops == RESYNC_DROP_LIMIT) {
      end_run(
          format_text("Error: the cable does not resynchronise (0x%X words dropped without the sync word).\n", drops));
    }
    value = pipe_read_word(cable);
    ++drops;
  }
  cable_write_reg(cable, REG_SYNC, 0);
}

void wait_for_ready(Transport& cable, std::ostream& out) {
  for (unsigned reads = 1;; ++reads) {
    const std::uint32_t status = cable_read_reg(cable, REG_STATUS);
    sleep_ms(200);
    if (status == STATUS_READY) return;
    if (reads == READY_NOTICE_READS) {
      print(out, "Waiting for the target to be ready to boot (cable status 0x%X, ready is 0x%X); Ctrl+C gives up.\n",
            status, STATUS_READY);
    }
  }
}

}  // namespace

void target_bring_up(Transport& cable, RunContext& run, std::ostream& out) {
  if (!run.cable_is_open) {
    run.cable_is_open = true;
    if (!cable_open(cable)) end_run("Error can't found Tethra USB !!.\n");
  }
  // A program always replaces what runs: served in place of its program, a
  // resident monitor would take the service's reads for commands, and the run
  // would never end.
  run.found_resident = run.operation != Operation::PROGRAM_LOAD && cable_read_reg(cable, REG_RESIDENT) == DONE_WORD;
  if (run.found_resident) return;
  restart_target(cable, out);
}

void restart_target(Transport& cable, std::ostream& out) {
  resynchronise(cable);
  wait_for_ready(cable, out);
}

}  // namespace slotio
