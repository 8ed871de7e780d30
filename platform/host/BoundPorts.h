// The datagram sockets of this process bound to a port of any interface, so that a send
// "from" that port goes through the socket that already has it.
#pragma once

#include "host/SocketObject.h"
#include "winhost/forksafe.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace winhost::host {

class BoundPorts {
public:
    // The table of this process; it lives as long as the process (no exit handler).
    static BoundPorts& Process();

    void Add(USHORT port, const std::shared_ptr<SocketObject>& socket);
    // The socket bound last to the port that is still open and allows broadcast, or null.
    std::shared_ptr<SocketObject> FindSender(USHORT port);

private:
    ForkSafeMutex myLock;
    std::vector<std::pair<USHORT, std::weak_ptr<SocketObject>>> myEntries;
};

} // namespace winhost::host
