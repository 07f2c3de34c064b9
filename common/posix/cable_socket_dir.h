// Where the virtual cable's sockets live (hosted code only: the Linux host
// transport and tethra-sim). $XDG_RUNTIME_DIR/tethra, or /tmp/tethra-<uid>
// when that variable is unset or empty.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tethra {

inline std::string cable_socket_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') return std::string(runtime) + "/tethra";
  return "/tmp/tethra-" + std::to_string(static_cast<unsigned long>(getuid()));
}

// Discovery takes only sockets whose names begin with this, in name order.
inline constexpr const char* CABLE_SOCKET_PREFIX = "cable";

}  // namespace tethra
