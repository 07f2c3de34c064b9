// The daemon's directory and its Unix sockets, kept to the one user who runs it.
#pragma once

#include <string>

#include "posix/socket_peer.h"

namespace tethrasim {

// Creates `dir` with mode 0700, or accepts an existing one only when it is a
// real directory (no symlink) of this user that no one else can enter or
// change: the fallback under /tmp has a name anyone can predict.
bool prepare_socket_dir(const std::string& dir, std::string& error);

// A listening stream socket at `path`, mode 0600, non-blocking. A stale socket
// file at `path` is replaced. -1 and `error` on failure.
int listen_unix(const std::string& path, std::string& error);

// A connected stream socket, or -1 and `error`.
int connect_unix(const std::string& path, std::string& error);

// Peers are checked with tethra::peer_is_same_user (socket_peer.h).
using tethra::peer_is_same_user;

}  // namespace tethrasim
