#include "host/BoundPorts.h"

#include <algorithm>

namespace winhost::host {

BoundPorts& BoundPorts::Process() {
    static BoundPorts* ports = new BoundPorts; // lives for the process; no exit handler
    return *ports;
}
[[maybe_unused]] const bool theMadeAtLoad = (BoundPorts::Process(), true); // see winhost/forksafe.h

void BoundPorts::Add(USHORT port, const std::shared_ptr<SocketObject>& socket) {
    std::lock_guard guard(myLock);
    std::erase_if(myEntries, [](const auto& entry) {
        std::shared_ptr<SocketObject> s = entry.second.lock();
        return !s || s->IsClosed();
    });
    myEntries.emplace_back(port, socket);
}

std::shared_ptr<SocketObject> BoundPorts::FindSender(USHORT port) {
    std::lock_guard guard(myLock);
    for (auto it = myEntries.rbegin(); it != myEntries.rend(); ++it) {
        if (it->first != port)
            continue;
        std::shared_ptr<SocketObject> s = it->second.lock();
        if (s && !s->IsClosed() && s->AllowsBroadcast())
            return s;
    }
    return nullptr;
}

} // namespace winhost::host
