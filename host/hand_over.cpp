#include "hand_over.h"

#include "console.h"
#include "run_end.h"

namespace slotio {

namespace {

[[noreturn]] void not_built(std::ostream& out, const char* what) {
  print(out, "Error: %s is not built into this slotio yet.\n", what);
  end_run(-1);
}

}  // namespace

void hand_over(Transport& cable, RunContext& run, std::ostream& out) {
  static_cast<void>(cable);
  switch (run.operation) {
    case Operation::FR:
      not_built(out, "FLASH READ");
    case Operation::FW:
      not_built(out, "FLASH WRITE");
    case Operation::FA:
      not_built(out, "FLASH APEND");
    case Operation::FE:
      not_built(out, "FLASH ALL ERASE");
    case Operation::SR:
      not_built(out, "SAVE READ");
    case Operation::SW:
      not_built(out, "SAVE WRITE");
    case Operation::PROGRAM_LOAD:
      not_built(out, "PGM LOAD & GO");
  }
}

}  // namespace slotio
