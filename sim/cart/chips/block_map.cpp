/*
 * Lays the chip's blocks end to end and finds a unit's block by binary search.
 */
#include "cart/chips/block_map.h"

#include <algorithm>

namespace tethrasim {

BlockMap::BlockMap(const FlashDeviceInfo& info) {
  uint32_t word = 0;
  for (const auto& run : info.layout) {
    for (uint32_t i = 0; i < run.count; ++i) {
      starts_.push_back(word);
      sizes_.push_back(run.bytes / info.bus_bytes);
      word += run.bytes / info.bus_bytes;
    }
  }
}

uint32_t BlockMap::index_of(uint32_t word) const {
  // Finds the first block starting beyond word; the one before it holds word.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), word);
  return static_cast<uint32_t>(it - starts_.begin()) - 1;
}

}  // namespace tethrasim
