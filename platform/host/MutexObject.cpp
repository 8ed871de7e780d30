#include "host/MutexObject.h"

#include "host/CurrentThread.h"
#include "winhost/errors.h"

namespace winhost::host {

MutexObject::MutexObject(SyncDomain& domain, std::shared_ptr<MutexState> state)
    : SyncObject(domain), myState(std::move(state)) {}

bool MutexObject::Ready(DWORD thread) const {
    return myState->owner == 0 || myState->owner == thread;
}

bool MutexObject::Take(DWORD thread) {
    MutexState& s = *myState;
    if (s.owner == thread) {
        ++s.count;
        return false;
    }
    s.owner = thread;
    s.count = 1;
    s.process = CurrentThread::ProcessId();
    bool abandoned = s.abandoned != 0;
    s.abandoned = 0;
    // Only the taking thread itself reaches here, so its own list needs no lock.
    CurrentThread::Owns(std::static_pointer_cast<MutexObject>(shared_from_this()));
    return abandoned;
}

DWORD MutexObject::Release(DWORD thread) {
    MutexState& s = *myState;
    if (s.owner != thread || s.count == 0)
        return ERROR_NOT_OWNER;
    if (--s.count == 0) {
        s.owner = 0;
        s.process = 0;
        CurrentThread::Disowns(this);
        Domain().Wake(*this);
    }
    return ERROR_SUCCESS;
}

void MutexObject::Abandon(DWORD thread) {
    MutexState& s = *myState;
    if (s.owner != thread)
        return;
    s.owner = 0;
    s.count = 0;
    s.process = 0;
    s.abandoned = 1;
    Domain().Wake(*this);
}

} // namespace winhost::host
