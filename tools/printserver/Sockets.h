// The few socket operations the simulator needs, on non-blocking descriptors.
#pragma once

#include "Fd.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>

namespace lumo::printserver {

// A UDP socket bound to addr:port (network order address, host order port), with
// address and port reuse so that it shares 10260 with the other print servers and the
// monitor, and with broadcast allowed.
Fd BindUdp(in_addr_t addr, uint16_t port, std::string* error);
// Asks for a receive buffer of this many bytes: beyond the host's limit where the process
// may (as root), else up to it.
void GrowReceiveBuffer(const Fd& fd, int bytes);
// A listening TCP socket bound to addr:port.
Fd ListenTcp(in_addr_t addr, uint16_t port, std::string* error);

// Sends one datagram from a socket of its own bound to from:port (network order address
// of this host, host order port; port 0: one the system picks; with address and port
// reuse, so also a port a server listens on). False with an error text.
bool SendFrom(in_addr_t from, uint16_t port, const sockaddr_in& to, const uint8_t* data,
              size_t size, std::string* error);

// "198.18.0.10:10260".
std::string EndpointText(const sockaddr_in& a);
std::string AddressText(in_addr_t addr);

// Closes with a reset (RST) instead of an orderly close.
void CloseWithReset(Fd& fd);

// Raises the open-file limit to its hard limit: a thousand print servers need more
// descriptors than the default.
void RaiseFileLimit();

} // namespace lumo::printserver
