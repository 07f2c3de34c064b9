/*
 * Allocates the save array, filled with 0xFF, before handing its address to the chip.
 */
#include "cart/chips/flash_save_device.h"

namespace tethrasim {

FlashSaveDevice::FlashSaveDevice(const FlashDeviceInfo& chip, VirtualClock& clock, LogSink log)
    : bytes_(chip.chip_bytes, 0xFF),
      chip_(chip, WordStore{bytes_.data(), 1, chip.chip_bytes, 1}, clock, std::move(log)) {}

}  // namespace tethrasim
