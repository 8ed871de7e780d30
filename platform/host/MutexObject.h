// A mutex: owned by one thread at a time, recursively; abandoned when its owner ends.
#pragma once

#include "host/SyncObject.h"

#include <memory>

namespace winhost::host {

// The state of a mutex: plain data of fixed width, so that a machine-wide mutex keeps it
// in memory shared by processes.
struct MutexState {
    DWORD owner = 0;     // the owning thread's id, 0 when free
    DWORD count = 0;     // how often the owner took it
    DWORD abandoned = 0; // the last owner ended without releasing it
    DWORD process = 0;   // the owning thread's process, so that its death abandons the mutex
};

class MutexObject final : public SyncObject {
public:
    WINHOST_OBJECT_KIND(SyncObject)

    MutexObject(SyncDomain& domain, std::shared_ptr<MutexState> state);

    bool Ready(DWORD thread) const override;
    bool Take(DWORD thread) override;

    // Under the domain's lock: one level of the thread's ownership less; ERROR_NOT_OWNER
    // when the thread does not own the mutex.
    DWORD Release(DWORD thread);
    // Under the domain's lock: the owner has ended; the next taker learns of it.
    void Abandon(DWORD thread);

    const void* SharedState() const override { return myState.get(); }

private:
    std::shared_ptr<MutexState> myState;
};

} // namespace winhost::host
