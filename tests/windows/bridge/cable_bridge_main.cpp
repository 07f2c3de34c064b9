// cable_bridge.exe PORT [--short-reads]
// Makes the prefix it runs in show a Tethra cable to SetupAPI, serves the
// cable's three pipes, and relays each run of slotio.exe to tethra-sim
// through the socat relay listening on 127.0.0.1:PORT. Prints "ready" once a
// run can start; serves runs one after the other until it is killed.
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cable_device.h"
#include "pipe_session.h"

int main(int argc, char** argv) {
  const bool short_reads = argc == 3 && std::strcmp(argv[2], "--short-reads") == 0;
  const long port = argc >= 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (port <= 0 || port > 65535 || (argc == 3 && !short_reads) || argc > 3) {
    std::fprintf(stderr, "usage: cable_bridge PORT [--short-reads]\n");
    return 2;
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    std::fprintf(stderr, "cable_bridge: no Winsock\n");
    return 1;
  }
  std::string error;
  const std::string device_path = bridge::register_cable_interface(error);
  HANDLE link = device_path.empty() ? INVALID_HANDLE_VALUE : bridge::link_device_path_to_pipes(device_path, error);
  bridge::CablePipes pipes(short_reads);
  if (link == INVALID_HANDLE_VALUE || !pipes.create(error)) {
    std::fprintf(stderr, "cable_bridge: %s\n", error.c_str());
    return 1;
  }
  std::printf("ready %s\n", device_path.c_str());
  std::fflush(stdout);
  for (;;) pipes.serve_one_run(static_cast<std::uint16_t>(port));
}
