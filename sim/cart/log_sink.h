// Where the virtual hardware's models report what they refuse or do not model.
#pragma once

#include <functional>
#include <string>

namespace tethrasim {

using LogSink = std::function<void(const std::string&)>;

}  // namespace tethrasim
