#include "foundation/ThreadMonitorLock.h"

namespace Zorvik::Threads {

ThreadMonitorLock::ThreadMonitorLock(ThreadMonitor& aMonitor)
    : myMonitor(aMonitor), myLocked(aMonitor.Lock(INFINITE)) {}

ThreadMonitorLock::~ThreadMonitorLock() {
    Unlock();
}

void ThreadMonitorLock::Unlock() {
    if (myLocked) {
        myLocked = false;
        myMonitor.Unlock();
    }
}

} // namespace Zorvik::Threads
