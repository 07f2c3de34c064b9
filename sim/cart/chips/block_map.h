// The blocks of a chip, in bus units: which block a unit's address falls in.
#pragma once

#include <cstdint>
#include <vector>

#include "cart/chips/flash_device_table.h"

namespace tethrasim {

class BlockMap {
 public:
  explicit BlockMap(const FlashDeviceInfo& info);
  uint32_t count() const { return static_cast<uint32_t>(starts_.size()); }
  uint32_t index_of(uint32_t word) const;
  uint32_t start(uint32_t block) const { return starts_[block]; }
  uint32_t words(uint32_t block) const { return sizes_[block]; }

 private:
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> sizes_;
};

}  // namespace tethrasim
