#include "foundation/ThreadCondition.h"

#include "foundation/BlockTrace.h"
#include "foundation/LogBlock.h"
#include "winhost/handle.h"
#include "winhost/sync.h"

namespace Zorvik::Threads {

ThreadCondition::ThreadCondition(ThreadMonitor& aMonitor, const char* anEventName,
                                 LPSECURITY_ATTRIBUTES aSecurity)
    : myMonitor(aMonitor), myEvent(CreateEvent(anEventName, aSecurity)),
      myJointLock(aMonitor.GetHandle(), myEvent) {}

ThreadCondition::~ThreadCondition() {
    if (myEvent)
        winhost::CloseHandle(myEvent);
}

HANDLE ThreadCondition::CreateEvent(const char* aName, LPSECURITY_ATTRIBUTES aSecurity) {
    // The system reports a failure by its result, never by an exception.
    HANDLE event = winhost::CreateEventA(aSecurity, TRUE, FALSE, aName);
    if (!event)
        Util::GlobalLogBlock().Write_E("ThreadCondition::CreateEvent- Unhandled error %s",
                                       aName ? aName : "");
    return event;
}

bool ThreadCondition::Wait(DWORD aMilliSeconds) {
    Util::BlockTrace trace("ThreadCondition::Wait");
    if (!myEvent)
        return false;
    // From here on only a signal given during the wait counts.
    winhost::ResetEvent(myEvent);
    myMonitor.Unlock();
    if (myJointLock.Lock(aMilliSeconds)) {
        winhost::ResetEvent(myEvent);
        return true;
    }
    myMonitor.Lock(INFINITE);
    return false;
}

void ThreadCondition::Signal() {
    if (myEvent)
        winhost::SetEvent(myEvent);
}

} // namespace Zorvik::Threads
