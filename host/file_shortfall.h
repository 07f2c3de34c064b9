// A file that held less when it was read than when it was measured.
#pragma once

#include <cstdint>
#include <string>

namespace slotio {

// After a write that sent `wanted` bytes of the file named `name`, of which
// the file gave only `from_file` (it shrank, or a read failed, after its size
// was measured; the rest went as 0xFF): ends the run with one line saying so.
void end_run_if_file_shrank(const std::string& name, std::int32_t from_file, std::int32_t wanted);

}  // namespace slotio
