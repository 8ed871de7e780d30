// Where the states of synchronisation objects live, and how threads sleep on them.
#pragma once

#include "host/Clock.h"

#include <span>

namespace winhost::host {

class SyncObject;

// A domain is the lock over a set of object states and the place where threads wait for
// them. Every test and change of a state happens under the domain's lock, so a wait for
// several objects sees and takes them in one step.
//
// The objects of one process live in the ProcessDomain. Machine-wide named objects keep
// their states in shared memory; their domain puts the lock and the sleeping threads'
// wake-up words there too (a robust lock and futex words), so that a change in one process
// wakes the waiters in another. The objects and the wait itself do not change with it.
class SyncDomain {
public:
    virtual ~SyncDomain() = default;

    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // Called with the lock held: lets the lock go, sleeps until one of the objects is woken
    // or the deadline passes (or for no reason: callers test their objects again), and holds
    // the lock again on return.
    virtual void Sleep(std::span<SyncObject* const> objects, const Deadline& deadline) = 0;

    // Called with the lock held after a change of the object's state: wakes the threads
    // sleeping on it.
    virtual void Wake(SyncObject& object) = 0;

    // Called with the lock held when a wait is about to give up: true when some object of
    // the wait may have changed without a wake (a mutex whose owner's process died), so
    // that the wait tests its objects once more.
    virtual bool Refresh(std::span<SyncObject* const> objects) { return false; }
};

// Holds a domain's lock for a scope.
class DomainLock {
public:
    explicit DomainLock(SyncDomain& domain) : myDomain(domain) { myDomain.Lock(); }
    ~DomainLock() { myDomain.Unlock(); }
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;

private:
    SyncDomain& myDomain;
};

} // namespace winhost::host
