// A recursive mutual-exclusion lock: a mutex object of the system, optionally named so
// that other processes open the same mutex.
#pragma once

#include "winhost/types.h"

namespace Zorvik::Threads {

class ThreadMonitor {
public:
    // A name makes the mutex machine-wide, shared with every process that names it. Where
    // the system cannot make the mutex (or does not serve named ones) the monitor has
    // none, and every Lock fails (ERROR_INVALID_HANDLE).
    explicit ThreadMonitor(bool anInitiallyOwned = false, const char* aName = nullptr,
                           LPSECURITY_ATTRIBUTES aSecurity = nullptr);
    virtual ~ThreadMonitor();

    ThreadMonitor(const ThreadMonitor&) = delete;
    ThreadMonitor& operator=(const ThreadMonitor&) = delete;

    // True when the lock was taken within the time-out, also when its previous owner ended
    // without releasing it.
    bool Lock(DWORD aTimeout = INFINITE);
    // Releases one level of the caller's ownership.
    bool Unlock();

    // The mutex itself, for waits that take it together with other objects.
    HANDLE GetHandle() const { return myMutex; }

private:
    HANDLE myMutex;
};

} // namespace Zorvik::Threads
