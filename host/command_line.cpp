#include "command_line.h"

#include <cstdint>
#include <cstring>

#include "console.h"
#include "monitor_image.h"
#include "number_syntax.h"
#include "operation_table.h"
#include "platform/file_calls.h"
#include "run_end.h"
#include "transfer_buffer.h"

namespace slotio {

namespace {

// The largest program the boot loads: the target's 256 KB RAM at 0x02000000.
constexpr std::size_t PROGRAM_MAX_BYTES = 0x40000;

std::string upper_cased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Some systems open a directory for reading; its first read fails.
bool readable(std::FILE* file) {
  std::fgetc(file);
  const bool failed = std::ferror(file) != 0;
  std::rewind(file);
  return !failed;
}

std::string lower_cased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A number argument by the number syntax; anything else ends the run naming it.
std::int32_t number_argument(const std::string& text, const char* what, bool is_length) {
  const ReadNumber number = read_number(text, is_length);
  switch (number.reading) {
    case NumberReading::NUMBER:
      return static_cast<std::int32_t>(number.value);
    case NumberReading::TOO_LARGE:
      end_run(format_text("Error: the %s \"%s\" does not fit in 32 bits.\n", what, text.c_str()));
    case NumberReading::NOT_A_NUMBER:
      break;
  }
  end_run(format_text("Error: the %s \"%s\" is not a number (decimal digits, or hex digits after 0x%s).\n", what,
                      text.c_str(), is_length ? ", then K or M if wanted" : ""));
}

std::string usage_text() {
  std::string text;
  for (const OperationRow& row : operation_table()) text += row.usage;
  return text;
}

std::string cannot_open(const std::string& name) { return format_text("Can't open %s file.\n", name.c_str()); }

void open_operation_file(const OperationRow& row, const std::string& name, RunContext& run) {
  run.file_name = name;
  // An output that is no regular file (a device, a fifo that someone reads)
  // is written in place, as opening it for writing would.
  if (row.file == FileOpening::REPLACE_ON_COMMIT) {
    if (!run.output.open(name)) end_run(cannot_open(name));
    return;
  }
  // Checked before the open: opening a fifo with no writer would wait for ever.
  if (path_kind(name.c_str()) == PathKind::OTHER) end_run(cannot_open(name));
  run.file = std::fopen(name.c_str(), "rb");
  if (run.file == nullptr || (row.measures_file && !readable(run.file))) end_run(cannot_open(name));
  if (row.measures_file) {
    std::fseek(run.file, 0, SEEK_END);
    const long size = std::ftell(run.file);
    std::fseek(run.file, 0, SEEK_SET);
    // Sizes and offsets are signed 32-bit all the way down to the cable.
    if (size < 0 || size > INT32_MAX) end_run(format_text("Error: %s is too large (2 GB at most).\n", name.c_str()));
    run.file_size = static_cast<std::int32_t>(size);
  }
}

void read_operation(const OperationRow& row, const std::vector<std::string>& arguments, RunContext& run) {
  run.operation = row.operation;
  std::memcpy(transfer_buffer, monitor_image, monitor_image_size);
  run.image_size = static_cast<std::int32_t>(monitor_image_size);

  if (row.file != FileOpening::NONE) {
    if (arguments.size() < 2) end_run(format_text("Error: %s needs a file name.\n", row.word) + usage_text());
    open_operation_file(row, arguments[1], run);
  }

  run.start = -1;
  run.length = -1;
  if (row.file == FileOpening::NONE) return;  // FE: arguments after the word are ignored
  if (arguments.size() >= 4) {
    run.start = number_argument(arguments[2], "start offset", false);
    run.length = number_argument(arguments[3], "length", true);
  } else if (arguments.size() == 3 && row.uses_start) {
    // Dropped, a start would put the data at offset 0. A lone 0, or -1, asks
    // for what no start gives, and keeps working.
    const std::int32_t start = number_argument(arguments[2], "start offset", false);
    if (start != 0 && start != -1)
      end_run(format_text("Error: a start offset needs a length: slotio %s FILE START LENGTH\n",
                          lower_cased(row.word).c_str()));
  }
}

void read_program_load(const OperationRow& row, const std::vector<std::string>& arguments,
                       const std::string& upper_word, const DriverOptions& options, RunContext& run) {
  run.operation = row.operation;
  if (arguments.size() != 1 && arguments.size() != 2) end_run(usage_text());

  const std::string& name = options.upper_case_program_name ? upper_word : arguments[0];
  // Checked before the open: opening a fifo with no writer would wait for ever.
  if (path_kind(name.c_str()) == PathKind::OTHER) end_run(cannot_open(name) + usage_text());
  std::FILE* program = std::fopen(name.c_str(), "rb");
  if (program != nullptr && !readable(program)) {
    std::fclose(program);
    program = nullptr;
  }
  if (program == nullptr) end_run(cannot_open(name) + usage_text());
  // One byte more than fits tells a program that is too large: cut, it would run broken.
  const std::size_t size = std::fread(transfer_buffer, 1, PROGRAM_MAX_BYTES + 1, program);
  std::fclose(program);
  if (size > PROGRAM_MAX_BYTES)
    end_run(format_text("Error: %s is larger than the 262144 bytes (0x40000) of the target's RAM.\n", name.c_str()));
  if (size == 0) end_run(format_text("Error: %s is empty: there is no program to load.\n", name.c_str()));
  run.image_size = static_cast<std::int32_t>(size);
  // The upload sends whole words: the rest of the last one is zero.
  std::memset(transfer_buffer + run.image_size, 0, 3);

  run.stay = arguments.size() == 2 && (arguments[1] == "d" || arguments[1] == "D");
}

}  // namespace

void print_banner(std::ostream& out) { print(out, "*********** TETHRA USB CONSOLE TOOL Ver 3.541 ************\n"); }

void read_command_line(const std::vector<std::string>& arguments, const DriverOptions& options, RunContext& run) {
  if (arguments.empty()) end_run(usage_text());
  const std::string word = upper_cased(arguments[0]);
  const OperationRow& row = operation_for_word(word);
  if (row.file == FileOpening::PROGRAM)
    read_program_load(row, arguments, word, options, run);
  else
    read_operation(row, arguments, run);
}

}  // namespace slotio
