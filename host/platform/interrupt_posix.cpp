#include <unistd.h>

#include <csignal>
#include <cstring>

#include "console.h"
#include "interrupt.h"
#include "output_file.h"
#include "platform/file_calls.h"
#include "posix_transport.h"

namespace slotio {

namespace {

// Only async-signal-safe calls from here on: the run may be anywhere.
void on_interrupt(int) {
  remove_output_in_progress();
  PosixTransport::mark_not_resident_on_interrupt();
  // A closed pipe on standard output (slotio ... | head) takes the line to
  // standard error instead.
  int console = STDOUT_FILENO;
  if (console_line_open() && write(console, "\n", 1) != 1) console = STDERR_FILENO;
  if (write(console, INTERRUPTED_LINE, sizeof INTERRUPTED_LINE - 1) < 0 && console == STDOUT_FILENO)
    static_cast<void>(!write(STDERR_FILENO, INTERRUPTED_LINE, sizeof INTERRUPTED_LINE - 1));
  _exit(255);  // -1
}

}  // namespace

void install_interrupt_handler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : INTERRUPT_SIGNALS) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : INTERRUPT_SIGNALS) sigaction(signal_number, &action, nullptr);
}

}  // namespace slotio
