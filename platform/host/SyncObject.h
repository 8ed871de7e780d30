// The base of every waitable object: mutexes, events, threads, processes.
#pragma once

#include "host/KernelObject.h"
#include "host/SyncDomain.h"
#include "winhost/types.h"

#include <vector>

namespace winhost::host {

struct ProcessSleeper;

class SyncObject : public KernelObject {
public:
    WINHOST_OBJECT_KIND(KernelObject)

    explicit SyncObject(SyncDomain& domain) : myDomain(domain) {}

    SyncDomain& Domain() const { return myDomain; }

    // Under the domain's lock: whether a wait by the given thread is satisfied now.
    virtual bool Ready(DWORD thread) const = 0;
    // Under the domain's lock, right after Ready said yes: the wait takes the object (an
    // auto-reset event clears, a mutex becomes the thread's). True when the object was an
    // abandoned mutex.
    virtual bool Take(DWORD thread) { return false; }

    // The state record of an object whose domain keeps states in memory of its own (the
    // machine-wide objects); that domain finds the object's wake-up word through it.
    virtual const void* SharedState() const { return nullptr; }

    // The threads of this process that sleep on the object; kept by the ProcessDomain under
    // its lock (the machine-wide domain keeps its sleepers in shared memory instead).
    std::vector<ProcessSleeper*>& Sleepers() { return mySleepers; }

private:
    SyncDomain& myDomain;
    std::vector<ProcessSleeper*> mySleepers;
};

} // namespace winhost::host
