// The cable as SetupAPI and CreateFileA see it inside a Wine prefix: a present
// interface of the cable's class, and a device path that opens the named-pipe
// file system, so that "<device path>\if000pipe00N" opens the named pipe
// "if000pipe00N" that the bridge serves.
#pragma once

#include <windows.h>

#include <string>

namespace bridge {

// Writes the registry keys that make SetupAPI list the interface (no driver
// is involved) and returns the device path that SetupAPI then gives out.
// Empty on failure, with the reason in `error`.
std::string register_cable_interface(std::string& error);

// Points the device path at \Device\NamedPipe. The link lives as long as the
// returned handle, that is until the bridge ends. INVALID_HANDLE_VALUE on failure.
HANDLE link_device_path_to_pipes(const std::string& device_path, std::string& error);

}  // namespace bridge
