// The Windows cable: found through SetupAPI, its three pipes opened with
// CreateFileA and driven with ReadFile / WriteFile.
#pragma once

#include <windows.h>

#include "transport.h"

namespace slotio {

class Win32Transport : public Transport {
 public:
  bool open() override;
  bool write(int pipe, const void* data, std::size_t n) override;
  bool read(int pipe, void* data, std::size_t n) override;

 private:
  // The handles stay open until the process ends, as the driver expects.
  HANDLE device_ = INVALID_HANDLE_VALUE;
  HANDLE pipes_[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

}  // namespace slotio
