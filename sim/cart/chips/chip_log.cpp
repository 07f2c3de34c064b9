/*
 * Formats values as hex text and counts a chip's events, with or without a sink; the 16th is
 * forwarded together with the closing notice.
 */
#include "cart/chips/chip_log.h"

#include <cstdio>

namespace tethrasim {

std::string chip_hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

void ChipLog::note(const std::string& message) {
  ++events_;
  if (!sink_ || events_ > LOG_QUIET_AFTER) return;
  sink_(chip_ + ": " + message);
  if (events_ == LOG_QUIET_AFTER) sink_(chip_ + ": further such events are not logged");
}

}  // namespace tethrasim
