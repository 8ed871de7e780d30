// A condition bound to a ThreadMonitor: one thread waits, with a time-out, until another
// signals. A signal given before the wait began is lost, so waiters test their data in
// loops with short time-outs.
#pragma once

#include "foundation/JointLock.h"
#include "foundation/ThreadMonitor.h"
#include "winhost/types.h"

namespace Zorvik::Threads {

class ThreadCondition {
public:
    // The monitor stays the caller's and must outlive the condition. A name makes the
    // event machine-wide (see ThreadMonitor). A condition whose event could not be made
    // logs it; its waits then fail at once and its signals do nothing.
    explicit ThreadCondition(ThreadMonitor& aMonitor, const char* anEventName = nullptr,
                             LPSECURITY_ATTRIBUTES aSecurity = nullptr);
    virtual ~ThreadCondition();

    ThreadCondition(const ThreadCondition&) = delete;
    ThreadCondition& operator=(const ThreadCondition&) = delete;

    // Called with the monitor held exactly once. True if signalled within the time-out;
    // returns with the monitor held in every case.
    bool Wait(DWORD aMilliSeconds);
    // Sets the event; it stays set until a waiter has taken it or the next Wait begins.
    void Signal();

    // The event itself (null when it could not be made), for checks of its protection.
    HANDLE GetHandle() const { return myEvent; }

private:
    static HANDLE CreateEvent(const char* aName, LPSECURITY_ATTRIBUTES aSecurity);

    ThreadMonitor& myMonitor;
    HANDLE myEvent;
    JointLock myJointLock;
};

} // namespace Zorvik::Threads
