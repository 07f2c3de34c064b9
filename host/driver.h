// One run of slotio, from the banner to the exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "transport.h"

namespace slotio {

// `arguments` are those after the command name. Returns the exit status: 0
// for a finished operation, -1 for every error the tool reports.
int run(const std::vector<std::string>& arguments, Transport& cable, std::ostream& out, const DriverOptions& options);

}  // namespace slotio
