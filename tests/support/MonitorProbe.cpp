#include "support/MonitorProbe.h"

#include "foundation/ThreadMonitor.h"

#include <thread>

namespace lumo::test {

bool FreeForOthers(Zorvik::Threads::ThreadMonitor& monitor) {
    bool taken = false;
    std::thread([&] {
        taken = monitor.Lock(0);
        if (taken)
            monitor.Unlock();
    }).join();
    return taken;
}

} // namespace lumo::test
