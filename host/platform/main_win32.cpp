// slotio.exe: the cable through its Windows driver.
#include <iostream>
#include <string>
#include <vector>

#include "driver.h"
#include "interrupt.h"
#include "win32_transport.h"

int main(int argc, char** argv) {
  // Comes before the cable exists, so that an interrupt while it is set up already finds the
  // handler.
  slotio::install_interrupt_handler();
  slotio::Win32Transport cable;
  // Leaves out argv[0], the program's name: "slotio a b" gives {"a", "b"}.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return slotio::run(arguments, cable, std::cout, slotio::DriverOptions{.upper_case_program_name = true});
}
