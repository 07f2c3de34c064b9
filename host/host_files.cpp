/*
 * Turns the environment setting, the target's open flags and its paths into the forms the
 * platform's file calls take.
 */
#include "host_files.h"

#include <cstdlib>
#include <cstring>

namespace slotio {

FileReach program_file_reach() {
  const char* const value = std::getenv(PROGRAM_FILES_VARIABLE);
  // The match is exact: unset, empty or "Anywhere" all keep the working directory limit.
  return value != nullptr && std::strcmp(value, PROGRAM_FILES_ANYWHERE) == 0 ? FileReach::ANYWHERE
                                                                             : FileReach::WORKING_DIRECTORY;
}

HostOpenMode host_open_mode(std::uint32_t target_flags) {
  HostOpenMode mode;
  switch (target_flags & TARGET_OPEN_ACCESS_MASK) {
    case 1:
      mode.access = HostOpenMode::Access::READ;
      break;
    case 2:
      mode.access = HostOpenMode::Access::WRITE;
      break;
    // Access values 0 and 3 both land here.
    default:
      mode.access = HostOpenMode::Access::READ_WRITE;
      break;
  }
  mode.append = (target_flags & TARGET_OPEN_APPEND) != 0;
  mode.create = (target_flags & TARGET_OPEN_CREATE) != 0;
  mode.truncate = (target_flags & TARGET_OPEN_TRUNCATE) != 0;
  return mode;
}

void convert_target_path(char* path, char separator) {
  // One character replaces another, so the path keeps its length and is changed in place.
  for (; *path != '\0'; ++path) {
    if (*path == '/') *path = separator;
  }
}

}  // namespace slotio
