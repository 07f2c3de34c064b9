// Who is at the other end of a local socket (POSIX code, hosted only: the host
// transport and tethra-sim). The cable's sockets may sit under /tmp, a name
// that anyone can predict and take first, so each side talks only to a peer
// of its own user.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

namespace tethra {

// True when the process at the other end of `fd` runs as this user.
inline bool peer_is_same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

}  // namespace tethra
