// Builds the cartridge that a CartConfig names: its chips, where they sit on
// the bus, and the files that hold their contents.
#pragma once

#include <memory>
#include <string>

#include "cart/cart_config.h"
#include "cart/cartridge.h"

namespace tethrasim {

// nullptr and `error` (one line) when the configuration cannot be built.
std::unique_ptr<Cartridge> build_cartridge(const CartConfig& config, std::string& error, LogSink log = {});

}  // namespace tethrasim
