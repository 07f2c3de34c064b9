// The command line: which operation, its file, its numbers.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "run_context.h"

namespace slotio {

struct DriverOptions {
  // Windows opens (and names) the program file upper-cased, which names the
  // same file on its case-insensitive file system. A case-sensitive file system
  // would then miss it, so there the file is opened, and named, as typed.
  bool upper_case_program_name = false;
};

void print_banner(std::ostream& out);

// `arguments` are those after the command name. Fills `run`, opens the file
// and puts the upload image into the transfer buffer, as the operation's row
// in the operation table says; an argument or file error ends the run with its
// message (end_run), before the cable is touched.
void read_command_line(const std::vector<std::string>& arguments, const DriverOptions& options, RunContext& run);

}  // namespace slotio
