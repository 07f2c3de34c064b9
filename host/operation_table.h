// The host's operations, one row each. The usage text, the command line and
// the hand-over all read this table and nothing else about an operation.
//
// Adding an operation: write the function that runs it, with the signature of
// OperationFunction, in a file of its own (say rom_read.cpp), and put it in the
// operation's row in operation_table.cpp. A row whose `run` is null answers
// "Error: <name> is not built into this slotio yet." and ends the run.
// A new operation word also needs its Operation value in run_context.h.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "run_context.h"
#include "transport.h"

namespace slotio {

// How the command line opens the operation's file (the argument after the word).
enum class FileOpening {
  NONE,  // the operation takes no file; any arguments after the word are ignored
  READ,  // "rb", into RunContext::file
  // An OutputFile, in RunContext::output (`file` stays null): the operation
  // writes output.stream() and calls output.commit() once the data is whole;
  // any other end of the run removes the temporary file, and the named file
  // stays as it was. Meant for the operations that write the user's file.
  REPLACE_ON_COMMIT,
  // Program load: the word itself names the program file, which is read whole
  // into the transfer buffer and closed before the cable is touched.
  PROGRAM,
};

// Runs the operation once the target is up and identified. Returns when the
// operation finished; an error ends the run through end_run().
using OperationFunction = void (*)(Transport& cable, RunContext& run, std::ostream& out);

struct OperationRow {
  const char* word;  // upper case; null: every word that is no other row's (program load)
  Operation operation;
  const char* name;   // as its usage line and its messages name it
  const char* usage;  // its line of the usage text
  FileOpening file;
  bool measures_file;  // file_size is measured right after opening
  // The start offset argument places the data: given alone, without the
  // length that bounds it, it is refused rather than dropped.
  bool uses_start;
  OperationFunction run;
};

// In the order of the usage text; the program load row is the last.
std::span<const OperationRow> operation_table();

// The row of the given word (upper-cased already): the program load row when
// no operation has that word.
const OperationRow& operation_for_word(const std::string& upper_word);
const OperationRow& operation_row(Operation operation);

}  // namespace slotio
