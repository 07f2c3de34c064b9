#include "monitor_exchange.h"

#include "cable_primitives.h"
#include "run_end.h"
#include "tethra_protocol.h"

namespace slotio {

void mark_resident_if_in_step(Transport& cable, const RunContext& run) {
  if (!run.monitor_in_step) return;
  try {
    cable_write_reg(cable, tethra::REG_RESIDENT, tethra::DONE_WORD);
  } catch (const RunEnd&) {
    // The run's own outcome is what it reports; the mark stays clear.
  }
}

}  // namespace slotio
