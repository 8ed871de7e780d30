#include "foundation/ThreadMonitor.h"

#include "winhost/handle.h"
#include "winhost/sync.h"

namespace Zorvik::Threads {

ThreadMonitor::ThreadMonitor(bool anInitiallyOwned, const char* aName,
                             LPSECURITY_ATTRIBUTES aSecurity)
    : myMutex(winhost::CreateMutexA(aSecurity, anInitiallyOwned ? TRUE : FALSE, aName)) {}

ThreadMonitor::~ThreadMonitor() {
    if (myMutex)
        winhost::CloseHandle(myMutex);
}

bool ThreadMonitor::Lock(DWORD aTimeout) {
    DWORD result = winhost::WaitForSingleObject(myMutex, aTimeout);
    return result == winhost::WAIT_OBJECT_0 || result == winhost::WAIT_ABANDONED;
}

bool ThreadMonitor::Unlock() {
    return winhost::ReleaseMutex(myMutex) != FALSE;
}

} // namespace Zorvik::Threads
