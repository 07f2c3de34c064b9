#include <windows.h>

#include "console.h"
#include "interrupt.h"
#include "output_file.h"
#include "win32_transport.h"

namespace slotio {

namespace {

// Runs on a thread of its own while the main thread may be in any transfer;
// the transport parks the main thread once its transfer returns, and the
// console prints nothing more.
BOOL WINAPI on_console_event(DWORD) {
  silence_console();
  remove_output_in_progress();
  Win32Transport::mark_not_resident_on_interrupt();
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (console_line_open()) WriteFile(out, "\n", 1, &written, nullptr);
  WriteFile(out, INTERRUPTED_LINE, sizeof INTERRUPTED_LINE - 1, &written, nullptr);
  ExitProcess(static_cast<UINT>(-1));
  return TRUE;
}

}  // namespace

void install_interrupt_handler() { SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace slotio
