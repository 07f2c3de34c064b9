// slotio on Linux: the cable is the virtual cable's socket.
#include <iostream>
#include <string>
#include <vector>

#include "driver.h"
#include "interrupt.h"
#include "posix_transport.h"

int main(int argc, char** argv) {
  slotio::install_interrupt_handler();
  slotio::PosixTransport cable(&std::cout);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return slotio::run(arguments, cable, std::cout, slotio::DriverOptions{.upper_case_program_name = false});
}
