// Tests that send anything but loopback traffic run inside a private network namespace
// (./lumo net, which ./lumo test uses). Such a test fails, never skips, elsewhere: the
// check goes by the namespace itself, not by a marker that could be set by mistake.
#pragma once

#include <gtest/gtest.h>

namespace lumo::test {

// The private LAN that ./lumo net lays out: the monitor's address, and the first one a
// simulated print server takes.
inline constexpr const char* kMonitorAddress = "198.18.0.1";
inline constexpr const char* kFirstServerAddress = "198.18.0.10";

// Success inside a private network namespace; otherwise a failure that says why and
// what to do. Use as ASSERT_TRUE(RequirePrivateNetwork()).
testing::AssertionResult RequirePrivateNetwork();

// The datagrams that the host dropped for want of room in a receive buffer, summed over
// the UDP sockets of this network namespace bound to the port.
unsigned long DroppedDatagrams(unsigned short port);

// Starts the platform's socket library for a test's life.
class SocketLibrary {
public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
};

} // namespace lumo::test
