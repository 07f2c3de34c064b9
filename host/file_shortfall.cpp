#include "file_shortfall.h"

#include "console.h"
#include "run_end.h"

namespace slotio {

void end_run_if_file_shrank(const std::string& name, std::int32_t from_file, std::int32_t wanted) {
  if (from_file >= wanted) return;
  // Progress characters have no line break: the error starts a line of its own.
  end_run(format_text("\nError: %s: only 0x%X of 0x%X bytes could be read; the rest was written as 0xFF.\n",
                      name.c_str(), static_cast<unsigned>(from_file), static_cast<unsigned>(wanted)));
}

}  // namespace slotio
