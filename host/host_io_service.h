// Program load-and-go, after the upload: the host serves the running program's
// requests (console text, host files) one at a time, as the cable's status
// says a request is there, until the program is no longer alive.
#pragma once

#include <cstddef>
#include <ostream>

#include "host_files.h"
#include "run_context.h"
#include "transport.h"

namespace slotio {

// The text of REQ_PRINT and the path of REQ_OPEN: 64 words with their zero.
inline constexpr std::size_t HOST_IO_TEXT_BYTES = 256;
// Files a program can hold open at once; an open beyond them answers -1.
inline constexpr std::size_t HOST_IO_MAX_FILES = 64;

// Without stay, returns once a status read shows the program not alive; with
// stay it serves until the run is ended from outside (or the cable fails).
// The program reaches only the files it opened in this run, by names that
// `reach` allows, and the console: its writes to descriptors 1 and 2 go to
// `out` and to standard error. Files it leaves open are closed when the
// service returns.
void serve_host_io(Transport& cable, bool stay, std::ostream& out, FileReach reach);

// The program load operation, once the program is uploaded (or the monitor was
// found resident): the service with the run's stay, and the reach that the
// environment gives (program_file_reach()).
void run_program_load(Transport& cable, RunContext& run, std::ostream& out);

}  // namespace slotio
