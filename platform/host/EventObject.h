// An event: manual-reset (stays signalled until reset) or auto-reset (one wait takes it).
#pragma once

#include "host/SyncObject.h"

#include <memory>

namespace winhost::host {

// The state of an event: plain data of fixed width, so that a machine-wide event keeps it
// in memory shared by processes.
struct EventState {
    DWORD manualReset = 0;
    DWORD signaled = 0;
};

class EventObject final : public SyncObject {
public:
    WINHOST_OBJECT_KIND(SyncObject)

    EventObject(SyncDomain& domain, std::shared_ptr<EventState> state);

    bool Ready(DWORD thread) const override { return myState->signaled != 0; }
    bool Take(DWORD thread) override;

    // Under the domain's lock.
    void Set();
    void Reset() { myState->signaled = 0; }

    const void* SharedState() const override { return myState.get(); }

private:
    std::shared_ptr<EventState> myState;
};

} // namespace winhost::host
