#include <unistd.h>

#include <csignal>
#include <cstring>

#include "console.h"
#include "interrupt.h"
#include "output_file.h"
#include "posix_transport.h"

namespace slotio {

namespace {

// Only async-signal-safe calls from here on: the run may be anywhere.
void on_interrupt(int) {
  remove_output_in_progress();
  PosixTransport::mark_not_resident_on_interrupt();
  if (console_line_open()) static_cast<void>(!write(STDOUT_FILENO, "\n", 1));
  static_cast<void>(!write(STDOUT_FILENO, INTERRUPTED_LINE, sizeof INTERRUPTED_LINE - 1));
  _exit(255);  // -1
}

}  // namespace

void install_interrupt_handler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

}  // namespace slotio
