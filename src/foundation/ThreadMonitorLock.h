// Holds a ThreadMonitor for a scope: takes it in the constructor, waiting without limit,
// and releases it at the end of the scope or earlier on request.
#pragma once

#include "foundation/ThreadMonitor.h"

namespace Zorvik::Threads {

class ThreadMonitorLock {
public:
    explicit ThreadMonitorLock(ThreadMonitor& aMonitor);
    virtual ~ThreadMonitorLock();

    ThreadMonitorLock(const ThreadMonitorLock&) = delete;
    ThreadMonitorLock& operator=(const ThreadMonitorLock&) = delete;

    // Releases the monitor before the end of the scope; later calls do nothing.
    void Unlock();
    // Whether this object holds the monitor (false once released, or when it could not
    // be taken).
    bool IsLocked() const { return myLocked; }

private:
    ThreadMonitor& myMonitor;
    bool myLocked;
};

} // namespace Zorvik::Threads
