#include "driver.h"

#include "bring_up.h"
#include "console.h"
#include "hand_over.h"
#include "identification.h"
#include "monitor_exchange.h"
#include "run_end.h"
#include "transfer_buffer.h"

namespace slotio {

int run(const std::vector<std::string>& arguments, Transport& cable, std::ostream& out, const DriverOptions& options) {
  clear_transfer_buffer();
  RunContext context;
  int status = 0;
  try {
    print_banner(out);
    read_command_line(arguments, options, context);
    target_bring_up(cable, context, out);
    run_identification(cable, context, out);
    hand_over(cable, context, out);
  } catch (const RunEnd& end) {
    // A message that comes while progress characters fill the line (a cable
    // that fails in the middle of a transfer) starts on a line of its own.
    if (console_line_open() && !end.message.empty() && end.message.front() != '\n') print(out, "\n");
    print(out, "%s", end.message.c_str());
    status = RUN_FAILED;
  }
  mark_resident_if_in_step(cable, context);
  if (context.file != nullptr) std::fclose(context.file);
  context.output.abandon();
  out.flush();
  return status;
}

}  // namespace slotio
