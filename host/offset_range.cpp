#include "offset_range.h"

#include <cstdint>

#include "console.h"
#include "run_end.h"

namespace slotio {

namespace {

// -1 is how an absent number is held (a typed -1 or 0xFFFFFFFF reads the same):
// it takes the operation's default rather than being refused.
void refuse_if_negative(std::int32_t value, const char* what) {
  if (value < -1)
    end_run(format_text("Error: %s 0x%X is out of range (0x7FFFFFFF at most).\n", what, static_cast<unsigned>(value)));
}

}  // namespace

void refuse_offsets_out_of_range(const RunContext& run) {
  refuse_if_negative(run.start, "start offset");
  refuse_if_negative(run.length, "length");
}

}  // namespace slotio
