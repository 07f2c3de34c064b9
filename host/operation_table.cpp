/*
 * Holds one constant row per operation and hands out the whole table, the row for a typed word, or
 * the row for an Operation value. The static_assert ties each row's position to its enum value,
 * which lets operation_row index directly and operation_for_word fall back on the last row. Adding
 * or moving a row therefore goes together with the same change in the enum, or the build stops.
 */
#include "operation_table.h"

#include <cstddef>
#include <iterator>

#include "host_io_service.h"
#include "rom_operations.h"
#include "save_operations.h"

namespace slotio {

namespace {

// The words are compared whole, so the order of the rows decides only the
// order of the usage lines.
constexpr OperationRow OPERATIONS[] = {
    {.word = "FR",
     .operation = Operation::FR,
     .name = "FLASH READ",
     .usage = "FLASH READ ------- slotio fr file_name [start_offset len(?? ??k ??m)]\n",
     .file = FileOpening::REPLACE_ON_COMMIT,
     .measures_file = false,
     .uses_start = true,
     .run = run_flash_read},
    {.word = "FW",
     .operation = Operation::FW,
     .name = "FLASH WRITE",
     .usage = "FLASH WRITE ------ slotio fw file_name [start_offset len(?? ??k ??m)]\n",
     .file = FileOpening::READ,
     .measures_file = true,
     .uses_start = true,
     .run = run_flash_write},
    {.word = "FA",
     .operation = Operation::FA,
     .name = "FLASH APEND",
     .usage = "FLASH APEND ------ slotio fa file_name\n",
     .file = FileOpening::READ,
     .measures_file = true,
     .uses_start = false,
     .run = run_flash_append},
    {.word = "FE",
     .operation = Operation::FE,
     .name = "FLASH ALL ERASE",
     .usage = "FLASH ALL ERASE -- slotio fe\n",
     .file = FileOpening::NONE,
     .measures_file = false,
     .uses_start = false,
     .run = run_flash_erase},
    {.word = "SR",
     .operation = Operation::SR,
     .name = "SAVE READ",
     .usage = "SAVE READ -------- slotio sr file_name [start_offset len(?? ??k ??m)]\n",
     .file = FileOpening::REPLACE_ON_COMMIT,
     .measures_file = false,
     .uses_start = true,
     .run = save_read},
    {.word = "SW",
     .operation = Operation::SW,
     .name = "SAVE WRITE",
     .usage = "SAVE WRITE ------- slotio sw file_name [start_offset len(?? ??k ??m)]\n",
     .file = FileOpening::READ,
     .measures_file = true,
     .uses_start = true,
     .run = save_write},
    {.word = nullptr,
     .operation = Operation::PROGRAM_LOAD,
     .name = "PGM LOAD & GO",
     .usage = "PGM LOAD & GO ---- slotio pgm_file [d]\n",
     .file = FileOpening::PROGRAM,
     .measures_file = false,
     .uses_start = false,
     .run = run_program_load},
};

// Row i is the row of Operation i, so that every operation has exactly one.
constexpr bool rows_follow_the_operations() {
  // The row count is taken from PROGRAM_LOAD, whose value is 6 for the seven rows here, so a new
  // Operation value has to go before it.
  if (std::size(OPERATIONS) != static_cast<std::size_t>(Operation::PROGRAM_LOAD) + 1) return false;
  for (std::size_t i = 0; i < std::size(OPERATIONS); ++i) {
    if (static_cast<std::size_t>(OPERATIONS[i].operation) != i) return false;
    // A null word in another row would make operation_for_word skip it, and no typed word could
    // reach that operation.
    if ((OPERATIONS[i].word == nullptr) != (OPERATIONS[i].operation == Operation::PROGRAM_LOAD)) return false;
  }
  return true;
}
static_assert(rows_follow_the_operations(), "one row per Operation, in its order, program load last");

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const OperationRow> operation_table() { return OPERATIONS; }

const OperationRow& operation_for_word(const std::string& upper_word) {
  for (const OperationRow& row : OPERATIONS) {
    // The null test comes first because comparing a std::string with a null pointer is undefined.
    // The comparison is case-sensitive: a lower-case fr would match nothing and come back as
    // program load.
    if (row.word != nullptr && upper_word == row.word) return row;
  }
  return OPERATIONS[std::size(OPERATIONS) - 1];
}

// The value is the index, unchecked, so it must be a real enumerator: FA is 2, the third row.
const OperationRow& operation_row(Operation operation) { return OPERATIONS[static_cast<std::size_t>(operation)]; }

}  // namespace slotio
