/*
 * Looks up the operation's table row and calls its function; a row without one ends the run with
 * an error.
 */
#include "hand_over.h"

#include "console.h"
#include "operation_table.h"
#include "run_end.h"

namespace slotio {

void hand_over(Transport& cable, RunContext& run, std::ostream& out) {
  const OperationRow& row = operation_row(run.operation);
  if (row.run == nullptr) end_run(format_text("Error: %s is not built into this slotio yet.\n", row.name));
  row.run(cable, run, out);
}

}  // namespace slotio
