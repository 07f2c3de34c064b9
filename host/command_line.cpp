#include "command_line.h"

#include <cstdint>
#include <cstring>

#include "console.h"
#include "monitor_image.h"
#include "number_syntax.h"
#include "run_end.h"
#include "transfer_buffer.h"

namespace slotio {

namespace {

// The largest program file the boot loads; a longer file is cut here.
constexpr std::size_t PROGRAM_MAX_BYTES = 0x40000;

struct OperationWord {
  const char* word;
  Operation operation;
  const char* file_mode;  // nullptr: the operation takes no file
  bool measures_file;
};

// In the order the words are compared. FR and SR create their file but keep
// what it held ("ab"): a run that ends before its operation starts writing
// (no cable, say) must not have emptied the user's file. The operation
// truncates it when it begins (see RunContext::file_name).
constexpr OperationWord OPERATION_WORDS[] = {
    {"FR", Operation::FR, "ab", false}, {"FW", Operation::FW, "rb", true},  {"FE", Operation::FE, nullptr, false},
    {"FA", Operation::FA, "rb", true},  {"SR", Operation::SR, "ab", false}, {"SW", Operation::SW, "rb", true},
};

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

[[noreturn]] void usage_error(std::ostream& out) {
  print_usage(out);
  end_run(-1);
}

void read_operation(const OperationWord& word, const std::vector<std::string>& arguments, RunContext& run,
                    std::ostream& out) {
  run.operation = word.operation;
  std::memcpy(transfer_buffer, monitor_image, monitor_image_size);
  run.image_size = static_cast<std::int32_t>(monitor_image_size);

  if (word.file_mode != nullptr) {
    if (arguments.size() < 2) {
      print(out, "Error: %s needs a file name.\n", word.word);
      usage_error(out);
    }
    const std::string& name = arguments[1];
    run.file = std::fopen(name.c_str(), word.file_mode);
    run.file_name = name;
    if (run.file == nullptr || (word.measures_file && !readable(run.file))) {
      print(out, "Can't open %s file.\n", name.c_str());
      end_run(-1);
    }
    if (word.measures_file) {
      std::fseek(run.file, 0, SEEK_END);
      const long size = std::ftell(run.file);
      std::fseek(run.file, 0, SEEK_SET);
      // Sizes and offsets are signed 32-bit all the way down to the cable.
      if (size < 0 || size > INT32_MAX) {
        print(out, "Error: %s is too large (2 GB at most).\n", name.c_str());
        end_run(-1);
      }
      run.file_size = static_cast<std::int32_t>(size);
    }
  }

  run.start = -1;
  run.length = -1;
  if (arguments.size() >= 4) {
    run.start = static_cast<std::int32_t>(read_number(arguments[2], false));
    run.length = static_cast<std::int32_t>(read_number(arguments[3], true));
  }
}

void read_program_load(const std::vector<std::string>& arguments, const std::string& upper_word,
                       const DriverOptions& options, RunContext& run, std::ostream& out) {
  run.operation = Operation::PROGRAM_LOAD;
  if (arguments.size() != 1 && arguments.size() != 2) usage_error(out);

  const std::string& name = options.upper_case_program_name ? upper_word : arguments[0];
  std::FILE* program = std::fopen(name.c_str(), "rb");
  if (program != nullptr && !readable(program)) {
    std::fclose(program);
    program = nullptr;
  }
  if (program == nullptr) {
    print(out, "Can't open %s file.\n", name.c_str());
    usage_error(out);
  }
  run.image_size = static_cast<std::int32_t>(std::fread(transfer_buffer, 1, PROGRAM_MAX_BYTES, program));
  std::fclose(program);
  // The upload sends whole words: the rest of the last one is zero.
  std::memset(transfer_buffer + run.image_size, 0, 3);

  run.stay = arguments.size() == 2 && (arguments[1] == "d" || arguments[1] == "D");
}

}  // namespace

void print_banner(std::ostream& out) { print(out, "*********** TETHRA USB CONSOLE TOOL Ver 3.541 ************\n"); }

void print_usage(std::ostream& out) {
  print(out, "FLASH READ ------- slotio fr file_name [start_offset len(?? ??k ??m)]\n");
  print(out, "FLASH WRITE ------ slotio fw file_name [start_offset len(?? ??k ??m)]\n");
  print(out, "FLASH APEND ------ slotio fa file_name\n");
  print(out, "FLASH ALL ERASE -- slotio fe\n");
  print(out, "SAVE READ -------- slotio sr file_name [start_offset len(?? ??k ??m)]\n");
  print(out, "SAVE WRITE ------- slotio sw file_name [start_offset len(?? ??k ??m)]\n");
  print(out, "PGM LOAD & GO ---- slotio pgm_file [d]\n");
}

void read_command_line(const std::vector<std::string>& arguments, const DriverOptions& options, RunContext& run,
                       std::ostream& out) {
  if (arguments.empty()) usage_error(out);
  const std::string word = upper_cased(arguments[0]);
  for (const OperationWord& candidate : OPERATION_WORDS) {
    if (word == candidate.word) {
      read_operation(candidate, arguments, run, out);
      return;
    }
  }
  read_program_load(arguments, word, options, run, out);
}

}  // namespace slotio
