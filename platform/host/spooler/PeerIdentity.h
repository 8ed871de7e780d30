// Who is at the other end of a local socket, as the kernel saw it connect (SO_PEERCRED and
// SO_PEERGROUPS): never what the peer says of itself.
#pragma once

#include "winhost/spoolerservice.h"

#include <cstdint>

namespace winhost::host {

// The client of a connection; false when the kernel tells nothing.
bool PeerCaller(int socket, hosted::SpoolerCaller* caller);

// The user id of the process at the other end; false when unknown.
bool PeerUid(int socket, uint32_t* uid);

// This process itself, as a caller of its own spooler service.
hosted::SpoolerCaller OwnCaller();

} // namespace winhost::host
