// A daemon with a save file, and slotio's SR and SW against it.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "daemon_harness.h"
#include "test_bytes.h"

inline std::vector<uint8_t> file_bytes(const std::string& path) {
  const std::string text = read_file(path);
  return {text.begin(), text.end()};
}

class SaveDaemonTest : public DaemonTest {
 protected:
  // Starts the daemon with no ROM (or `rom`) and the save kind, its contents in save.dat.
  void start_save(const std::string& save, bool mapper = false, const std::string& rom = "none") {
    const CommandResult r = start("--rom " + rom + " --save " + save + (mapper ? " --mapper" : "") +
                                  " --time-scale 0.01 --save-file '" + save_file() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string save_file() const { return root + "/save.dat"; }

  // The save type line of a run's output ("" when none).
  static std::string save_type_line(const std::string& out) {
    for (const char* name : {"SRAM", "FLASH512K", "FLASH1M", "FLASH8M", "EEP"}) {
      const auto at = out.find(std::string("\n") + name);
      if (at != std::string::npos) return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    }
    return "";
  }
};
