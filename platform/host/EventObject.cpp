#include "host/EventObject.h"

namespace winhost::host {

EventObject::EventObject(SyncDomain& domain, std::shared_ptr<EventState> state)
    : SyncObject(domain), myState(std::move(state)) {}

bool EventObject::Take(DWORD thread) {
    if (!myState->manualReset)
        myState->signaled = 0;
    return false;
}

void EventObject::Set() {
    myState->signaled = 1;
    Domain().Wake(*this);
}

} // namespace winhost::host
